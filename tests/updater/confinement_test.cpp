/*
 * Exercises the rules that keep look-ups and folder creation inside one game folder, using real
 * files, links and permissions in a temporary tree. A root is opened by absolute path; look-ups
 * then take paths relative to it, either whole or through a handle on the containing folder, and
 * both ways must agree. Three outcomes are kept apart: an entry, no entry, and an error for a
 * refused path. Several tests change the tree after the root is open, to check what a look-up
 * meets at the time of the call. Two further tests cover the mapping of failures to error records
 * and of file status to metadata.
 */
#include "core/updater/confinement.hpp"
#include "core/updater/staging_names.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/models/error_record.hpp"
#include "core/updater/folder_lookup.hpp"
#include "platform/confined_temp_folder.hpp"

namespace marlin::updater {
namespace {

using confined_test::ConfinedTempFolder;
using confined_test::expect_without_privileges;

// The texts are spelled out because comparing a mapper with ErrorRecord::from_code alone would not
// notice a change in the wording.
constexpr std::string_view kPathMessage =
    "La actualización contiene una ruta no segura o la carpeta usa enlaces. Elige una copia independiente del cliente.";
constexpr std::string_view kWriteMessage =
    "No pudimos escribir o reemplazar un archivo. Cierra L2 y revisa espacio libre, permisos y archivos bloqueados.";

TEST(ConfinementMappers, EachGivesItsOneRecordWhateverTheFailure) {
    const struct {
        // Each mapper has a form that takes the failure and a form without arguments; the pointer
        // types select the right one. Since noexcept is part of the type, a mapper that lost it
        // would no longer compile here.
        ErrorRecord (*mapper)(const platform::ConfinedError&) noexcept;
        ErrorRecord (*plain)() noexcept;
        std::string_view code;
    } mappers[] = {
        {&path_error<platform::ConfinedError>, &path_error, "UPDATE_PATH"},
        {&write_error<platform::ConfinedError>, &write_error, "UPDATE_WRITE"},
        {&folder_error<platform::ConfinedError>, &folder_error, "GAME_FOLDER_INVALID"},
        {&download_error<platform::ConfinedError>, &download_error, "UPDATE_DOWNLOAD"},
    };
    for (const auto& m : mappers) {
        const ErrorRecord expected = ErrorRecord::from_code(m.code);
        EXPECT_EQ(m.plain(), expected);
        EXPECT_FALSE(expected.offline);
        // Unrelated codes, 0 among them, must all give the same record: the mapper chosen by the
        // caller decides the outcome, not the errno value.
        for (const int code : {ENOENT, EACCES, ENOSPC, EXDEV, ELOOP, EIO, 0}) {
            EXPECT_EQ(m.mapper(platform::ConfinedError{code}), expected) << m.code << " " << code;
        }
    }
    EXPECT_EQ(path_error().message, kPathMessage);
    EXPECT_EQ(write_error().message, kWriteMessage);
    // Failures of other kinds map the same way.
    EXPECT_EQ(download_error(std::size_t{42}), ErrorRecord::from_code("UPDATE_DOWNLOAD"));
    EXPECT_EQ(write_error(std::make_error_code(std::errc::no_space_on_device)), ErrorRecord::from_code("UPDATE_WRITE"));
}

TEST(ConfinementOpenRoot, TakesOnlyAnExistingFolderThatIsNotALink) {
    ConfinedTempFolder temp;
    temp.folder("real/game/sub");
    temp.file("file");
    temp.link("game_link", temp.at("real/game"));
    temp.link("parent_link", temp.at("real"));
    // Only absolute paths open. A missing folder, a file and a link in the last place all give the
    // same path error, so a caller cannot tell them apart from the record.
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {temp.at("real/game"), true},
        {temp.at("parent_link/game"), true},  // links above the game folder are not examined
        {temp.at("real/game/"), true},
        {temp.at("real//game/./sub/.."), true},
        {"real/game", false},
        {"./real/game", false},
        {"", false},
        {temp.at("missing"), false},
        {temp.at("file"), false},
        {temp.at("game_link"), false},
        {temp.at("game_link/"), false},   // a trailing "/" would follow the link
        {temp.at("game_link/."), false},  // and so would a "." step
        {temp.at("game_link/sub/.."), false},
    };
    for (const auto& c : cases) {
        const auto root = open_root(c.path);
        if (c.opens) {
            ASSERT_TRUE(root.has_value()) << c.path;
            ASSERT_TRUE(*root);
            // Whatever spelling was used to open it, the root reports the resolved path. The
            // expected side goes through canonical() too, as the temporary folder may itself lie
            // behind a link.
            EXPECT_EQ((*root)->final_path(), std::filesystem::canonical(temp.at("real/game")).string()) << c.path;
        } else {
            ASSERT_FALSE(root.has_value()) << c.path;
            EXPECT_EQ(root.error(), path_error()) << c.path;
        }
    }
}

// The look-up of `path` the examination makes: its folder, then its name.
Result<std::optional<Metadata>> through_folder(const platform::ConfinedRoot& root, std::string_view path) {
    // An empty path names no entry, so it counts as absent, the same answer safe_metadata gives.
    if (path.empty()) return std::nullopt;
    const auto [folder, name] = split_at_folder(path);
    // Opening the folder has three results: an error when the way there is refused, an empty
    // optional when a folder on the way is missing, or the open folder. A missing folder means the
    // entry is absent too, which is not an error.
    auto opened = open_lookup_folder(root, folder);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return std::nullopt;
    return folder_metadata(**opened, name);
}

// game/ is the root; outside/ next to it must stay out of reach.
class ConfinementLookup : public ::testing::Test {
protected:
    // The two l2.exe files differ in length, "client" with 6 bytes and "evil" with 4, so the
    // length shows which one answered. The root is opened last, on the finished tree, and a failed
    // assertion here keeps the test body from running with an empty root.
    void SetUp() override {
        temp.folder("game/system/textures");
        temp.folder("outside/system");
        temp.file("outside/system/l2.exe", "evil");
        temp.file("game/system/l2.exe", "client");
        temp.file("game/system/empty.ini");
        temp.file("game/system/hard.dat", "h");
        // Gives one file two names, so the link count is 2 under either of them. Hard links are
        // accepted, unlike symbolic ones.
        temp.hard_link("game/system/hard.dat", "game/hard_twin");
        temp.file("game/plain", "p");
        temp.link("game/inner_link", "system");
        temp.link("game/outer_link", temp.at("outside/system"));
        temp.link("game/system/leaf_link", "l2.exe");
        temp.link("game/system/dangling", temp.at("outside/nothing"));
        auto opened = open_root(temp.at("game"));
        ASSERT_TRUE(opened.has_value());
        root = *opened;
    }

    // Members are destroyed in reverse order, so the root goes before the temporary folder it was
    // opened in. Keep this order.
    ConfinedTempFolder temp;
    GameRoot root;
};

TEST_F(ConfinementLookup, FollowsTheComponentRules) {
    // "none" is a successful look-up that finds nothing, "path" is a refusal with the path error,
    // and the other two are entries that were found.
    enum Answer { none, path, regular, directory };
    const struct {
        // An owning string, so that a path can hold a NUL. "system/l2.exe" has 13 characters, and
        // with the NUL and the "x" the length is 15. Code that stopped at the NUL would find the
        // real file instead of refusing the path.
        std::string path;
        Answer answer;
        std::uint64_t length = 0;
        std::uint64_t links = 1;
    } cases[] = {
        {"system/l2.exe", regular, 6},
        {"system/empty.ini", regular, 0},
        {"system/hard.dat", regular, 1, 2},
        {"hard_twin", regular, 1, 2},
        {"system/textures", directory},
        {"system", directory},
        {"", none},
        {"system/missing.dll", none},
        {"missing/l2.exe", none},
        {"missing/deeper/l2.exe", none},
        {"plain/l2.exe", path},  // a file in place of a folder
        {"plain/missing/l2.exe", path},
        {"inner_link/l2.exe", path},  // a linked folder, even one that stays inside
        {"outer_link/l2.exe", path},
        {"inner_link", path},
        {"system/leaf_link", path},
        {"system/dangling", path},  // a link is refused even when it leads nowhere
        {temp.at("game/system/l2.exe"), path},
        {"/system/l2.exe", path},
        {"../outside/system/l2.exe", path},
        {"system/../../outside/system/l2.exe", path},
        {"system/../system/l2.exe", path},
        {"./system/l2.exe", path},
        {"system/./l2.exe", path},
        {"system//l2.exe", path},
        {"system/", path},
        {std::string("system/l2.exe\0x", 15), path},
    };
    for (const auto& c : cases) {
        const auto meta = safe_metadata(*root, c.path);
        switch (c.answer) {
            case none:
                // The outer result holds a value and the inner optional is empty. Both levels have
                // to be checked, or a refusal could pass for absence.
                ASSERT_TRUE(meta.has_value()) << c.path;
                EXPECT_FALSE(meta->has_value()) << c.path;
                break;
            case path:
                ASSERT_FALSE(meta.has_value()) << c.path;
                EXPECT_EQ(meta.error(), path_error()) << c.path;
                break;
            case regular:
                ASSERT_TRUE(meta.has_value() && meta->has_value()) << c.path;
                EXPECT_TRUE((*meta)->is_regular()) << c.path;
                EXPECT_EQ((*meta)->attributes, 0u) << c.path;
                EXPECT_EQ((*meta)->length, c.length) << c.path;
                EXPECT_EQ((*meta)->links, c.links) << c.path;
                EXPECT_TRUE((*meta)->modified.has_value()) << c.path;
                EXPECT_TRUE((*meta)->created.has_value()) << c.path;
                break;
            case directory:
                ASSERT_TRUE(meta.has_value() && meta->has_value()) << c.path;
                EXPECT_TRUE((*meta)->is_directory()) << c.path;
                EXPECT_EQ((*meta)->attributes, kFileAttributeDirectory) << c.path;
                break;
        }
    }
}

TEST_F(ConfinementLookup, AFolderThatCannotBeReadIsUnsafeNeverAbsent) {
    // The folders above must stay open to a process without privileges. Otherwise the failure
    // could come from them and not from the locked folder.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(temp.at("game").c_str(), 0755), 0);
    temp.folder("game/locked");
    temp.file("game/locked/l2.exe", "x");
    // Mode 0 takes away reading and searching. A privileged process ignores these bits, which is
    // why the look-ups run inside expect_without_privileges.
    ASSERT_EQ(::chmod(temp.at("game/locked").c_str(), 0), 0);
    // A lambda cannot capture a data member by name, so a local copy of the root is captured
    // instead of the fixture.
    const GameRoot shared = root;
    expect_without_privileges([shared] {
        const auto inside = safe_metadata(*shared, "locked/l2.exe");
        // Whether the name exists cannot be known behind a locked folder, so the answer is an
        // error. Reporting it as absent could lead a caller to treat the place as free.
        const auto missing = safe_metadata(*shared, "locked/missing/l2.exe");
        // Looking at the locked folder itself needs search permission only on its parent, so this
        // succeeds.
        const auto itself = safe_metadata(*shared, "locked");
        return !inside && inside.error() == path_error() && !missing && missing.error() == path_error() && itself &&
               itself->has_value() && (*itself)->is_directory();
    });
}

TEST_F(ConfinementLookup, LinksPutInPlaceAfterOpeningAreRefused) {
    // The root was opened in SetUp while "system" was still a real folder. The swap comes
    // afterwards, so a check made only at opening time would miss it.
    std::filesystem::rename(temp.at("game/system"), temp.at("game/system_real"));
    temp.link("game/system", temp.at("outside/system"));
    EXPECT_EQ(safe_metadata(*root, "system/l2.exe").error(), path_error());
    EXPECT_EQ(ensure_parent(*root, "system/new/file").error(), path_error());
    // The error alone is not enough: this shows that no folder was created through the link before
    // the refusal.
    EXPECT_FALSE(temp.exists("outside/system/new"));
}

TEST_F(ConfinementLookup, FolderHandlesAnswerAsTheWholePathLookUp) {
    temp.folder("game/system/textures");
    temp.file("game/system/textures/sky.utx", "sky");
    temp.link("game/system/folder_link", "textures");
    // A FIFO is neither a file nor a folder. An ordinary blocking open for reading would wait for
    // a writer, so a look-up that opened entries that way would hang here.
    ASSERT_EQ(::mkfifo(temp.at("game/system/fifo").c_str(), 0600), 0);
    const std::string paths[] = {
        "system/l2.exe",
        "system/textures/sky.utx",
        "plain",
        "system/textures",
        "system",
        "",
        "system/missing.dll",
        "missing/l2.exe",
        "missing/deeper/l2.exe",
        "system/textures/missing/x",
        "plain/l2.exe",
        "plain/missing/l2.exe",
        "plain/x",
        "inner_link/l2.exe",
        "outer_link/l2.exe",
        "inner_link",
        "system/leaf_link",
        "system/dangling",
        "system/folder_link",
        "system/folder_link/sky.utx",
        "system/fifo",
        temp.at("game/system/l2.exe"),
        "/system/l2.exe",
        "/plain",
        "/",
        "../outside/system/l2.exe",
        "system/../../outside/system/l2.exe",
        "system/../system/l2.exe",
        "./system/l2.exe",
        "system/./l2.exe",
        "system//l2.exe",
        "//l2.exe",
        "system/",
        "system/..",
        "system/.",
        ".",
        "..",
        std::string("system/l2.exe\0x", 15),
        std::string("sys\0tem/l2.exe", 14),
    };
    // The whole-path look-up serves as the reference, so no answers are listed. Refusals must
    // carry the same error, and otherwise both must find nothing or the same metadata.
    for (const auto& path : paths) {
        const auto whole = safe_metadata(*root, path);
        const auto folder = through_folder(*root, path);
        ASSERT_EQ(folder.has_value(), whole.has_value()) << path;
        if (!whole) {
            EXPECT_EQ(folder.error(), whole.error()) << path;
            // After a refusal there is no value to compare, and dereferencing either result would
            // be undefined.
            continue;
        }
        EXPECT_EQ(*folder, *whole) << path;
    }
}

TEST_F(ConfinementLookup, AFolderHandleThatCannotBeReadIsUnsafeNeverAbsent) {
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(temp.at("game").c_str(), 0755), 0);
    temp.folder("game/locked/inner");
    temp.file("game/locked/l2.exe", "x");
    ASSERT_EQ(::chmod(temp.at("game/locked").c_str(), 0), 0);
    const GameRoot shared = root;
    expect_without_privileges([shared] {
        const auto inside = through_folder(*shared, "locked/l2.exe");
        // Reaching "inner" already needs search permission on "locked", so this fails while
        // walking to the folder, before any name is looked up in it.
        const auto deeper = through_folder(*shared, "locked/inner/l2.exe");
        return !inside && inside.error() == path_error() && !deeper && deeper.error() == path_error();
    });
}

TEST_F(ConfinementLookup, AnOpenFolderSwappedForALinkStillLeadsNowhereElse) {
    // The handle must be opened before the swap below; opened later, it would meet the link and be
    // refused.
    auto opened = open_lookup_folder(*root, "system");
    ASSERT_TRUE(opened && *opened);
    // Refers into "opened", which has to outlive every use of the folder.
    const platform::ConfinedFolder& folder = **opened;

    // A rename does not disturb an open handle, which now stands for "system_real". The late link
    // is therefore put there, where the handle can see it.
    std::filesystem::rename(temp.at("game/system"), temp.at("game/system_real"));
    temp.link("game/system", temp.at("outside/system"));
    temp.link("game/system_real/late_link", temp.at("outside/system/l2.exe"));

    // The handle is the folder it was opened on, never what its name
    // leads to now.
    const auto meta = folder_metadata(folder, "l2.exe");
    ASSERT_TRUE(meta && *meta);
    // 6 bytes means the original file answered. The one behind the link has 4.
    EXPECT_EQ((*meta)->length, std::string_view("client").size());
    EXPECT_EQ(folder_metadata(folder, "late_link").error(), path_error());
    // The folder handle itself reports raw codes, not the mapped record: ELOOP for a link, EINVAL
    // for a name with slashes and EXDEV for "..".
    EXPECT_EQ(folder.open_read("late_link").error().code, ELOOP);
    EXPECT_EQ(folder.open_read("../outside/system/l2.exe").error().code, EINVAL);
    EXPECT_EQ(folder.open_read("..").error().code, EXDEV);
    // A folder opened now meets the link.
    EXPECT_EQ(open_lookup_folder(*root, "system").error(), path_error());
}

TEST_F(ConfinementLookup, EnsureParentCreatesTheFoldersAboveButNeverTheEntry) {
    ASSERT_TRUE(ensure_parent(*root, "a/b/file.bin").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(temp.at("game/a/b")));
    EXPECT_FALSE(temp.exists("game/a/b/file.bin"));

    ASSERT_TRUE(ensure_parent(*root, "single.bin").has_value());
    EXPECT_FALSE(temp.exists("game/single.bin"));

    ASSERT_TRUE(ensure_parent(*root, staging_path("x.part")).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(temp.at("game/" + std::string(kStagingFolderName))));
    // The second call finds the staging folder in place and must still succeed, so callers may
    // repeat it freely.
    ASSERT_TRUE(ensure_parent(*root, staging_path("x.part")).has_value());

    // The entry itself may be anything: the caller looks at it.
    ASSERT_TRUE(ensure_parent(*root, "system/textures").has_value());

    // Each refusal is paired with a look at the disk. "inner_link" leads to "system", so a
    // followed link would show up as "game/system/b".
    EXPECT_EQ(ensure_parent(*root, "plain/b/c").error(), path_error());
    EXPECT_FALSE(temp.exists("game/plain/b"));
    EXPECT_EQ(ensure_parent(*root, "inner_link/b/c").error(), path_error());
    EXPECT_FALSE(temp.exists("game/system/b"));
    EXPECT_EQ(ensure_parent(*root, "outer_link/b/c").error(), path_error());
    EXPECT_FALSE(temp.exists("outside/system/b"));
    // The parent folder is fine here, but an entry that is itself a link is refused, while the
    // existing folder "system/textures" was accepted above.
    EXPECT_EQ(ensure_parent(*root, "system/leaf_link").error(), path_error());
    EXPECT_EQ(ensure_parent(*root, "../outside/x/y").error(), path_error());
    EXPECT_FALSE(temp.exists("outside/x"));
    // "a" exists from the first call, so it is the empty step between the slashes that is refused.
    EXPECT_EQ(ensure_parent(*root, "a//b/c").error(), path_error());
}

TEST_F(ConfinementLookup, EnsureParentThatCannotCreateIsAWriteFailure) {
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    // Mode 0555 allows reading and searching but no new entries. The walk succeeds and only the
    // creation fails, which gives a write error and not a path error.
    ASSERT_EQ(::chmod(temp.at("game").c_str(), 0555), 0);
    const GameRoot shared = root;
    expect_without_privileges([shared] {
        const auto made = ensure_parent(*shared, "new/deeper/file");
        // Nothing has to be created for this path, so a folder without write permission is no
        // obstacle.
        const auto existing = ensure_parent(*shared, "system/l2.exe");
        return !made && made.error() == write_error() && existing.has_value();
    });
    EXPECT_FALSE(temp.exists("game/new"));
}

TEST(ConfinementMetadata, KindsAndAttributesFollowTheEntry) {
    platform::EntryStat stat;
    stat.size = 7;
    stat.links = 3;
    stat.identity = {1, 2};
    // Seconds and nanoseconds. The 199 is there to show the rounding checked below.
    stat.modified = {1'700'000'000, 199};
    stat.changed = {1'700'000'100, 0};
    const struct {
        platform::EntryKind kind;
        Metadata::Kind expected;
        std::uint32_t attributes;
    } cases[] = {
        {platform::EntryKind::regular, Metadata::Kind::regular, 0},
        {platform::EntryKind::directory, Metadata::Kind::directory, kFileAttributeDirectory},
        {platform::EntryKind::symlink, Metadata::Kind::other, kFileAttributeReparsePoint},
        {platform::EntryKind::other, Metadata::Kind::other, 0},
    };
    // Only the kind changes between rounds, so the size, link count, identity and time must come
    // through alike for every kind.
    for (const auto& c : cases) {
        stat.kind = c.kind;
        const Metadata meta = to_metadata(stat);
        EXPECT_EQ(meta.kind, c.expected);
        EXPECT_EQ(meta.attributes, c.attributes);
        EXPECT_EQ(meta.is_reparse_point(), c.kind == platform::EntryKind::symlink);
        EXPECT_EQ(meta.length, 7u);
        EXPECT_EQ(meta.links, 3u);
        EXPECT_EQ(meta.identity, (platform::FileIdentity{1, 2}));
        // Times are nanoseconds since the epoch, cut down to steps of 100: 1'700'000'000 seconds
        // and 199 nanoseconds end in 100, not 199.
        EXPECT_EQ(meta.modified, 1'700'000'000'000'000'100u);
    }
    // Without a birth time only a regular file gets a creation time.
    stat.kind = platform::EntryKind::regular;
    // The value comes from the status change time, 1'700'000'100 seconds, which stands in for the
    // creation time of a regular file.
    EXPECT_EQ(to_metadata(stat).created, 1'700'000'100'000'000'000u);
    stat.kind = platform::EntryKind::directory;
    EXPECT_EQ(to_metadata(stat).created, std::nullopt);
    // A known birth time is used for a folder as well, and it wins over the change time, which is
    // still set.
    stat.born = platform::FileTime{1'600'000'000, 0};
    EXPECT_EQ(to_metadata(stat).created, 1'600'000'000'000'000'000u);
}

}  // namespace
}  // namespace marlin::updater
