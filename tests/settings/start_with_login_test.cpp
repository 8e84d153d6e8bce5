/*
 * Checks the setting that starts the launcher at login, first on an in-memory store, then on real
 * desktop entry files, and last on the folder the running user's environment points to. Reading
 * compares the stored entry with the one that would be written for the current program path, and
 * only an exact match counts as on. Both the read and the write give a bool on success, so false
 * means "off", while a failure is the separate STARTUP_FAILED error. The tests keep these two
 * apart throughout.
 */
#include "core/settings/start_with_login.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/platform/linux/desktop_entry.hpp"
#include "core/platform/linux/xdg_autostart.hpp"
#include "core/platform/program_path.hpp"
#include "support/fake_autostart.hpp"
#include "support/temp_folder.hpp"

namespace marlin::startup {
namespace {

using test_support::FakeAutostart;
using test_support::read_all;
using test_support::TempFolder;

const ErrorRecord kStartupFailed = ErrorRecord::from_code("STARTUP_FAILED");

TEST(StartWithLogin, EnableReadDisableDisableAgain) {
    FakeAutostart store;
    EXPECT_EQ(is_start_with_windows(store), false);
    EXPECT_EQ(set_start_with_windows(store, true), true);
    EXPECT_EQ(store.content, "entry for /opt/marlin/launcher");
    EXPECT_EQ(is_start_with_windows(store), true);
    EXPECT_EQ(set_start_with_windows(store, false), false);
    EXPECT_EQ(store.content, std::nullopt);
    // Disabling when no entry exists succeeds, so callers need not read the state first.
    EXPECT_EQ(set_start_with_windows(store, false), false);
    EXPECT_EQ(is_start_with_windows(store), false);
}

TEST(StartWithLogin, OnlyTheExactEntryOfThisProgramCountsAsOn) {
    // The comparison is byte for byte. A different path, other letter case, an extra newline, a
    // missing last letter and an empty entry all read as off, not as errors.
    const char* other_entries[] = {
        "entry for /other/copy/launcher",
        "entry for /OPT/MARLIN/LAUNCHER",
        "entry for /opt/marlin/launcher\n",
        "entry for /opt/marlin/launche",
        "",
    };
    for (const char* content : other_entries) {
        FakeAutostart store;
        store.content = content;
        EXPECT_EQ(is_start_with_windows(store), false) << content;
    }
}

TEST(StartWithLogin, EnablingAfterTheLauncherMovedRewritesTheEntry) {
    FakeAutostart store;
    ASSERT_EQ(set_start_with_windows(store, true), true);
    // The stored entry still names the old path, so the setting reads as off until enabling writes
    // the new one.
    store.program = "/new/place/launcher";
    EXPECT_EQ(is_start_with_windows(store), false);
    EXPECT_EQ(set_start_with_windows(store, true), true);
    EXPECT_EQ(store.content, "entry for /new/place/launcher");
}

TEST(StartWithLogin, WrongTypeAndOversizeFailInsteadOfReadingOff) {
    FakeAutostart not_regular;
    not_regular.not_regular = true;
    EXPECT_EQ(is_start_with_windows(not_regular), std::unexpected(kStartupFailed));
    EXPECT_EQ(set_start_with_windows(not_regular, true), std::unexpected(kStartupFailed));

    FakeAutostart oversize;
    // One byte over the limit is an error. Reporting it as off would hide an entry that could not
    // be judged.
    oversize.content = std::string(kMaxEntryBytes + 1, 'x');
    EXPECT_EQ(is_start_with_windows(oversize), std::unexpected(kStartupFailed));

    // Exactly the limit is still read (and is not this program's entry).
    FakeAutostart at_limit;
    at_limit.content = std::string(kMaxEntryBytes, 'x');
    EXPECT_EQ(is_start_with_windows(at_limit), false);
}

TEST(StartWithLogin, StoreFailuresAreStartupFailed) {
    FakeAutostart read_fails;
    read_fails.fail_read = true;
    EXPECT_EQ(is_start_with_windows(read_fails), std::unexpected(kStartupFailed));

    FakeAutostart write_fails;
    write_fails.fail_write = true;
    EXPECT_EQ(set_start_with_windows(write_fails, true), std::unexpected(kStartupFailed));

    FakeAutostart remove_fails;
    // An entry must exist here, so that disabling has something to remove and reaches the failing
    // step.
    remove_fails.content = "entry for /opt/marlin/launcher";
    remove_fails.fail_remove = true;
    EXPECT_EQ(set_start_with_windows(remove_fails, false), std::unexpected(kStartupFailed));

    // The program's path is needed only to enable or to compare an entry.
    FakeAutostart no_path;
    no_path.program.reset();
    // With no entry stored, the answer is off before the program path is asked for.
    EXPECT_EQ(is_start_with_windows(no_path), false);
    EXPECT_EQ(set_start_with_windows(no_path, true), std::unexpected(kStartupFailed));
    // The entry text is built from the path, so the failure comes before the store is touched.
    EXPECT_EQ(no_path.writes, 0);
    // Now there is text to compare, which needs the path, so the same read fails.
    no_path.content = "anything";
    EXPECT_EQ(is_start_with_windows(no_path), std::unexpected(kStartupFailed));
}

// The same rules on real desktop entry files.
class StartWithLoginFiles : public ::testing::Test {
protected:
    // Declared before the store because members are initialised in this order and the store's
    // initialiser uses the folder. The lambda reads the program path at each call through the
    // fixture.
    TempFolder tmp;
    // The space is deliberate: it forces the path to be quoted in the entry.
    std::filesystem::path program = "/opt/L2 Marlin/launcher";
    platform::XdgAutostart store{tmp / "autostart",
                                 [this] { return platform::OsResult<std::filesystem::path>(program); }};
};

TEST_F(StartWithLoginFiles, RoundTrip) {
    EXPECT_EQ(is_start_with_windows(store), false);
    EXPECT_EQ(set_start_with_windows(store, true), true);
    const std::string entry = read_all(store.entry_path());
    // The newlines on both sides pin Exec as a whole line, with the quotes that keep the path one
    // argument.
    EXPECT_NE(entry.find("\nExec=\"/opt/L2 Marlin/launcher\"\n"), std::string::npos) << entry;
    EXPECT_EQ(set_start_with_windows(store, false), false);
    EXPECT_FALSE(std::filesystem::exists(store.entry_path()));
    EXPECT_EQ(set_start_with_windows(store, false), false);
}

TEST_F(StartWithLoginFiles, EntriesThatDoNotStartThisProgramReadOff) {
    const std::string ours = *platform::autostart_desktop_entry(program.native());
    // Takes the text by value, so the original entry stays unchanged between variants. The
    // searched part must occur in it, as string::replace throws when given npos as the position.
    auto replace = [&](std::string text, std::string_view from, std::string_view to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // In turn: another program, the space written as \s without quotes, other letter case, an
    // added Hidden=true (which marks a desktop entry as deleted), and the entry without its last
    // byte.
    const std::string variants[] = {
        *platform::autostart_desktop_entry("/elsewhere/launcher"),
        replace(ours, "\"/opt/L2 Marlin/launcher\"", "/opt/L2\\sMarlin/launcher"),
        replace(ours, "/opt/L2 Marlin/launcher", "/opt/l2 marlin/launcher"),
        ours + "Hidden=true\n",
        ours.substr(0, ours.size() - 1),
    };
    for (const auto& variant : variants) {
        tmp.write("autostart/L2MarlinLauncher.desktop", variant);
        EXPECT_EQ(is_start_with_windows(store), false) << variant;
    }
    // The control case: the unchanged entry in the same place reads as on, so the variants were
    // refused for their differences alone.
    tmp.write("autostart/L2MarlinLauncher.desktop", ours);
    EXPECT_EQ(is_start_with_windows(store), true);
}

TEST_F(StartWithLoginFiles, FolderOrOversizeEntryFails) {
    // Puts a folder where the entry file belongs. Even disabling must fail then, instead of
    // deleting it or claiming the setting is off.
    std::filesystem::create_directories(store.entry_path());
    EXPECT_EQ(is_start_with_windows(store), std::unexpected(kStartupFailed));
    EXPECT_EQ(set_start_with_windows(store, true), std::unexpected(kStartupFailed));
    EXPECT_EQ(set_start_with_windows(store, false), std::unexpected(kStartupFailed));
    // Frees the name for the oversize file. This works because the folder is empty.
    std::filesystem::remove(store.entry_path());

    tmp.write("autostart/L2MarlinLauncher.desktop", std::string(kMaxEntryBytes + 1, '#'));
    EXPECT_EQ(is_start_with_windows(store), std::unexpected(kStartupFailed));
    // Enabling replaces an oversize entry, then reads it back.
    EXPECT_EQ(set_start_with_windows(store, true), true);
}

TEST(StartWithLoginUser, UsesTheRunningProgramInTheUsersAutostartFolder) {
    TempFolder tmp;
    const char* saved = ::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. After that the pointer
    // is used only to tell "unset" from "set".
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);

    EXPECT_EQ(set_start_with_windows(true), true);
    EXPECT_EQ(is_start_with_windows(), true);
    const auto self = platform::program_path();
    ASSERT_TRUE(self.has_value());
    // The running program is the test binary, so its own path is expected in the entry. If no
    // entry can be built, "?" makes the comparison fail.
    EXPECT_EQ(read_all(tmp / "autostart/L2MarlinLauncher.desktop"),
              platform::autostart_desktop_entry(self->native()).value_or("?"));
    EXPECT_EQ(set_start_with_windows(false), false);

    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace marlin::startup
