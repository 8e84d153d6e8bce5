/*
 * Checks the autostart entry kept as a desktop file: reading its state, writing and removing it,
 * and building the text that starts this program. The fixture gives the store a folder that does
 * not exist yet and a function that supplies the program's path, so failures of that lookup can be
 * tried too. The last test goes through user_autostart, which takes the folder from the
 * environment instead.
 */
#include "core/platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "core/platform/linux/desktop_entry.hpp"

#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using State = AutostartEntry::State;
using test_support::read_all;
using test_support::TempFolder;

class XdgAutostartTest : public ::testing::Test {
protected:
    // The order matters: folder is built from tmp and store from folder, and members are
    // initialised in the order declared.
    TempFolder tmp;
    std::filesystem::path folder = tmp / "config/autostart";
    XdgAutostart store{folder, [] { return OsResult<std::filesystem::path>("/opt/marlin/launcher"); }};
};

TEST_F(XdgAutostartTest, ReadsEveryStateOfTheEntry) {
    EXPECT_EQ(store.entry_path(), folder / "L2MarlinLauncher.desktop");
    auto read = store.read(100);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, State::missing);

    tmp.write("config/autostart/L2MarlinLauncher.desktop", std::string(100, 'x'));
    read = store.read(100);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, State::present);
    EXPECT_EQ(read->content, std::string(100, 'x'));
    // The limit is inclusive: 100 bytes pass a limit of 100 and are too large for 99.
    read = store.read(99);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, State::too_large);

    std::filesystem::remove(store.entry_path());
    std::filesystem::create_directory(store.entry_path());
    read = store.read(100);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, State::not_regular);

    std::filesystem::remove(store.entry_path());
    ASSERT_EQ(::mkfifo(store.entry_path().c_str(), 0600), 0);
    // Opening a FIFO without a writer normally blocks, so the read has to notice the file type
    // without waiting here.
    read = store.read(100);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, State::not_regular);
}

TEST_F(XdgAutostartTest, WriteCreatesTheFolderAndRemoveIsIdempotent) {
    ASSERT_TRUE(store.write("content").has_value());
    EXPECT_EQ(read_all(store.entry_path()), "content");
    EXPECT_TRUE(store.remove().has_value());
    EXPECT_FALSE(std::filesystem::exists(store.entry_path()));
    EXPECT_TRUE(store.remove().has_value());
    // Other entries of the folder are not touched.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(XdgAutostartTest, AFolderUnderTheEntrysNameIsNeitherReplacedNorRemoved) {
    // The folder is empty, and std::filesystem::remove deletes an empty directory without
    // complaint, so remove() has to tell it from a file.
    std::filesystem::create_directories(store.entry_path());
    EXPECT_FALSE(store.write("content").has_value());
    EXPECT_FALSE(store.remove().has_value());
    EXPECT_TRUE(std::filesystem::is_directory(store.entry_path()));
}

TEST_F(XdgAutostartTest, EntryForThisProgram) {
    // The two fallbacks differ, so a failure on both sides does not pass as equal.
    EXPECT_EQ(store.entry_for_this_program().value_or(""),
              autostart_desktop_entry("/opt/marlin/launcher").value_or("?"));
    XdgAutostart lost{folder, [] { return OsResult<std::filesystem::path>(std::unexpected(OsError{})); }};
    EXPECT_FALSE(lost.entry_for_this_program().has_value());
    // A path with a line break yields an error instead of an entry.
    XdgAutostart unwritable{folder, [] { return OsResult<std::filesystem::path>("/opt/a\nb"); }};
    EXPECT_FALSE(unwritable.entry_for_this_program().has_value());
}

TEST(UserAutostart, LivesInTheConfigurationBase) {
    TempFolder tmp;
    std::map<std::string, std::string> vars{{"XDG_CONFIG_HOME", tmp.path().string()}};
    // vars is captured by reference, so clearing it later changes what this same lookup answers.
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    auto store = user_autostart(env);
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE((*store)->write("x").has_value());
    EXPECT_EQ(read_all(tmp / "autostart/L2MarlinLauncher.desktop"), "x");

    vars.clear();
    EXPECT_FALSE(user_autostart(env).has_value());
}

}  // namespace
}  // namespace marlin::platform
