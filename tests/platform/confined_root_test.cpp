/*
 * Tests a folder handle that confines file work to the tree below it, refusing paths by their form
 * or by the links found on the way. ConfinedRootTest builds a game folder with an outside folder
 * beside it, opens the root and runs its tests once for the kernel resolution and once for the
 * walk, which must give the same results. Failures are compared as errno values: EXDEV for paths
 * that are absolute or climb with "..", EINVAL for malformed ones, ELOOP for links. The remaining
 * tests cover splitting, opening a root, its final path and its free space.
 */
#include "core/platform/confined_root.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/confined_temp_folder.hpp"

namespace marlin::platform {
namespace {

using confined_test::ConfinedTempFolder;
using Resolution = ConfinedRoot::Resolution;

// Gives the text and the number, since the text alone varies with the C library and the locale.
std::string errno_name(int code) { return std::string(std::strerror(code)) + " (" + std::to_string(code) + ")"; }

// Splitting looks at the text only. An absolute path or a ".." component gives EXDEV even where
// the path would end up inside again, as in "a/../b". Empty components, "." and a zero byte give
// EINVAL. "..." is an ordinary name, and a backslash is an ordinary character, so "c\d" stays one
// part. The zero-byte case passes its length, 3, because a view made from the bare literal would
// end after "a".
TEST(ConfinedSplit, AcceptsPlainComponentsAndRefusesEverythingElse) {
    struct Case {
        std::string_view path;
        int error;  // 0: accepted
        std::vector<std::string_view> parts;
    };
    const Case cases[] = {
        {"a", 0, {"a"}},
        {"system/l2.exe", 0, {"system", "l2.exe"}},
        {".marlin-update/x.part", 0, {".marlin-update", "x.part"}},
        {"...", 0, {"..."}},
        {"a b/c\\d", 0, {"a b", "c\\d"}},
        {"", EINVAL, {}},
        {"/etc/passwd", EXDEV, {}},
        {"/", EXDEV, {}},
        {"..", EXDEV, {}},
        {"a/../b", EXDEV, {}},
        {"a/..", EXDEV, {}},
        {".", EINVAL, {}},
        {"./a", EINVAL, {}},
        {"a/./b", EINVAL, {}},
        {"a//b", EINVAL, {}},
        {"a/", EINVAL, {}},
        {std::string_view("a\0b", 3), EINVAL, {}},
    };
    for (const auto& c : cases) {
        const auto parts = split_relative_path(c.path);
        if (c.error == 0) {
            ASSERT_TRUE(parts.has_value()) << c.path;
            EXPECT_EQ(*parts, c.parts) << c.path;
        } else {
            ASSERT_FALSE(parts.has_value()) << c.path;
            EXPECT_EQ(parts.error().code, c.error) << c.path;
        }
    }
}

// game/ is the root; outside/ sits next to it and must stay out of reach.
class ConfinedRootTest : public ::testing::TestWithParam<Resolution> {
protected:
    // The whole tree must exist before the root is opened, and the tests then change it through
    // temp or through root. The links cover separate cases: link_dir stays inside, link_out leads
    // to a folder outside, link_leaf names a file, and link_dangling points at an outside file
    // that does not exist, so a write that followed it would create outside/created.
    void SetUp() override {
        temp.folder("game/dir/sub");
        temp.folder("outside");
        temp.file("outside/secret", "s");
        temp.file("game/file.txt", "hello");
        temp.file("game/empty");
        temp.file("game/dir/inner.txt", "x");
        temp.file("game/blocker", "b");
        temp.file("game/hard.txt", "h");
        temp.hard_link("game/hard.txt", "game/hard_twin");
        temp.link("game/link_dir", "dir");
        temp.link("game/link_out", temp.at("outside"));
        temp.link("game/link_leaf", "file.txt");
        temp.link("game/link_dangling", temp.at("outside/created"));
        auto opened = ConfinedRoot::open(temp.at("game"), GetParam());
        // ENOSYS means the running kernel lacks the call, so the case is skipped; another error
        // still fails the test at the next line.
        if (!opened && opened.error().code == ENOSYS) GTEST_SKIP() << "openat2 is not available here";
        ASSERT_TRUE(opened.has_value()) << errno_name(opened.error().code);
        root = std::move(*opened);
        // Guards against a silent switch to the other resolution, which would let both parameters
        // test the same code.
        ASSERT_EQ(root.resolution(), GetParam());
    }

    // Members are destroyed in reverse order, so root goes before the folder tree it was opened
    // on; keep temp declared first.
    ConfinedTempFolder temp;
    ConfinedRoot root;
};

// The lambda turns the parameter into the test name's suffix, so a failure shows which resolution
// broke.
INSTANTIATE_TEST_SUITE_P(Resolutions, ConfinedRootTest, ::testing::Values(Resolution::kernel, Resolution::walk),
                         [](const auto& info) { return info.param == Resolution::kernel ? "kernel" : "walk"; });

// The path decides between error and kind. A link as the last component is described as a symlink,
// while a link earlier in the path is ELOOP, even for link_dir, whose target lies inside. A file
// used as a folder gives ENOTDIR. An absolute path is EXDEV even when it names a file inside the
// root.
TEST_P(ConfinedRootTest, StatDescribesEntriesWithoutFollowingLinks) {
    struct Case {
        std::string path;
        std::variant<int, EntryKind> expected;  // errno or kind
        std::uint64_t size = 0;
        std::uint64_t links = 1;
    };
    const Case cases[] = {
        {"file.txt", EntryKind::regular, 5},
        {"empty", EntryKind::regular, 0},
        {"dir", EntryKind::directory},
        {"dir/inner.txt", EntryKind::regular, 1},
        {"hard.txt", EntryKind::regular, 1, 2},
        {"link_leaf", EntryKind::symlink},
        {"link_dangling", EntryKind::symlink},
        {"link_dir", EntryKind::symlink},
        {"missing", ENOENT},
        {"nope/inner.txt", ENOENT},
        {"blocker/x", ENOTDIR},
        {"link_dir/inner.txt", ELOOP},
        {"link_out/secret", ELOOP},
        {temp.at("outside/secret"), EXDEV},
        {temp.at("game/file.txt"), EXDEV},
        {"../outside/secret", EXDEV},
        {"dir/../../outside/secret", EXDEV},
        {"dir/./inner.txt", EINVAL},
        {"dir//inner.txt", EINVAL},
        {"dir/", EINVAL},
        {"", EINVAL},
    };
    for (const auto& c : cases) {
        const auto stat = root.stat(c.path);
        // An int in the variant means the call must fail with that errno; otherwise it holds the
        // expected kind.
        if (const int* error = std::get_if<int>(&c.expected)) {
            ASSERT_FALSE(stat.has_value()) << c.path;
            EXPECT_EQ(stat.error().code, *error) << c.path << ": " << errno_name(stat.error().code);
            continue;
        }
        ASSERT_TRUE(stat.has_value()) << c.path << ": " << errno_name(stat.error().code);
        EXPECT_EQ(stat->kind, std::get<EntryKind>(c.expected)) << c.path;
        // Sizes and link counts of folders and links depend on the file system, so the table's
        // defaults are compared for regular files only.
        if (stat->kind == EntryKind::regular) {
            EXPECT_EQ(stat->size, c.size) << c.path;
            EXPECT_EQ(stat->links, c.links) << c.path;
        }
    }
    // Two names of one hard-linked file share an identity, while a different file has another;
    // this is how a caller can tell them apart without comparing contents.
    EXPECT_EQ(root.stat("hard.txt")->identity, root.stat("hard_twin")->identity);
    EXPECT_NE(root.stat("hard.txt")->identity, root.stat("file.txt")->identity);
    ASSERT_TRUE(root.stat_root().has_value());
    EXPECT_EQ(root.stat_root()->kind, EntryKind::directory);
}

TEST_P(ConfinedRootTest, OpensTakeOnlyRegularFilesAndNeverALink) {
    // A plain blocking open of a fifo with no peer would wait forever, so this entry also checks
    // that the open returns at all.
    ASSERT_EQ(::mkfifo(temp.at("game/fifo").c_str(), 0600), 0);
    const struct {
        std::string_view path;
        int error;
    } refused[] = {
        {"link_leaf", ELOOP}, {"link_dir/inner.txt", ELOOP}, {"link_out/secret", ELOOP}, {"dir", EISDIR},
        {"fifo", EINVAL},     {"missing", ENOENT},
    };
    for (const auto& c : refused) {
        const auto file = root.open_read(c.path);
        ASSERT_FALSE(file.has_value()) << c.path;
        EXPECT_EQ(file.error().code, c.error) << c.path << ": " << errno_name(file.error().code);
    }
    // Links and folders must be refused in each mode, above all truncate, where following
    // link_leaf would empty file.txt. For the fifo only the failure is required, not a particular
    // errno.
    for (const auto mode : {WriteMode::keep, WriteMode::append, WriteMode::truncate}) {
        EXPECT_EQ(root.open_write("link_leaf", mode).error().code, ELOOP);
        EXPECT_EQ(root.open_write("link_dangling", mode).error().code, ELOOP);
        EXPECT_EQ(root.open_write("link_out/new", mode).error().code, ELOOP);
        EXPECT_EQ(root.open_write("dir", mode).error().code, EISDIR);
        EXPECT_FALSE(root.open_write("fifo", mode).has_value());
    }
    // The refusals must also have had no effect: the link's target keeps its bytes and nothing was
    // created outside.
    EXPECT_EQ(temp.read("game/file.txt"), "hello");
    EXPECT_FALSE(temp.exists("outside/created"));
    EXPECT_FALSE(temp.exists("outside/new"));

    auto file = root.open_read("file.txt");
    ASSERT_TRUE(file.has_value());
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(file->read(buffer), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 5), "hello");
    // The five bytes were consumed by the first read, so the second returns 0, which marks the end
    // of the file and is not an error.
    EXPECT_EQ(file->read(buffer), 0u);
}

TEST_P(ConfinedRootTest, WriteModesKeepAppendOrTruncate) {
    // The span only points at the text, so the text must outlive the write; the string literals
    // used here do.
    const auto bytes = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    {
        // Keep starts at offset 0 without cutting, so "J" over "hello" gives "Jello". The block
        // ends the file object's life before the content is read back.
        auto file = root.open_write("file.txt", WriteMode::keep);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write_all(bytes("J")).has_value());
    }
    EXPECT_EQ(temp.read("game/file.txt"), "Jello");
    {
        auto file = root.open_write("file.txt", WriteMode::append);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write_all(bytes("!")).has_value());
        ASSERT_TRUE(file->flush().has_value());
        EXPECT_EQ(file->stat()->size, 6u);
        // Appending "!" makes "Jello!", 6 bytes, and cutting to 2 leaves "Je". The explicit close
        // lets its error be seen, and the object then reports itself as not open.
        ASSERT_TRUE(file->truncate(2).has_value());
        EXPECT_TRUE(file->close().has_value());
        EXPECT_FALSE(file->is_open());
    }
    EXPECT_EQ(temp.read("game/file.txt"), "Je");
    {
        auto file = root.open_write("file.txt", WriteMode::truncate);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->stat()->size, 0u);
        ASSERT_TRUE(file->write_all(bytes("new")).has_value());
    }
    EXPECT_EQ(temp.read("game/file.txt"), "new");

    // A second name is visible before anything is cut, so a writer can
    // refuse the file while both names still hold their bytes.
    {
        auto file = root.open_write("hard.txt", WriteMode::keep);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->stat()->links, 2u);
    }
    EXPECT_EQ(temp.read("game/hard_twin"), "h");

    {
        // A missing file is created even in keep mode, empty and with a single name.
        auto file = root.open_write("dir/created", WriteMode::keep);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->stat()->size, 0u);
        EXPECT_EQ(file->stat()->links, 1u);
    }
    struct stat st{};
    ASSERT_EQ(::stat(temp.at("game/dir/created").c_str(), &st), 0);
    // The mask 0133 holds the execute bits of all three classes and the write bits of group and
    // other. The check allows fewer rights than 0644, because the process's umask may remove more.
    EXPECT_EQ(st.st_mode & 0133, 0u) << "created with more than mode 0644";
}

// The kernel checks every resolution against the folder as it is at that
// moment, so a link put in place after the root was opened leads nowhere.
TEST_P(ConfinedRootTest, LinksMadeAfterOpeningLeadNowhere) {
    // SetUp opened the root while dir was a real folder. Swapping it for a link to outside means
    // that a result remembered from that time would be wrong, so each operation has to notice the
    // link itself.
    std::filesystem::rename(temp.at("game/dir"), temp.at("game/dir_moved"));
    temp.link("game/dir", temp.at("outside"));

    EXPECT_EQ(root.stat("dir/secret").error().code, ELOOP);
    EXPECT_EQ(root.open_read("dir/secret").error().code, ELOOP);
    EXPECT_EQ(root.open_write("dir/new", WriteMode::truncate).error().code, ELOOP);
    EXPECT_EQ(root.make_folders("dir/x/y").error().code, ELOOP);
    EXPECT_EQ(root.make_folder("dir/x").error().code, ELOOP);
    EXPECT_EQ(root.remove_file("dir/secret").error().code, ELOOP);
    // Rename has two paths, so the link is tried once on the target side and once on the source
    // side.
    EXPECT_EQ(root.rename("file.txt", "dir/stolen").error().code, ELOOP);
    EXPECT_EQ(root.rename("dir/secret", "taken").error().code, ELOOP);
    EXPECT_EQ(root.list_folder("dir").error().code, ELOOP);

    // An ELOOP reported after the work was done would pass the checks above, so the outside folder
    // and both rename names are looked at too.
    EXPECT_EQ(temp.read("outside/secret"), "s");
    for (const char* name : {"outside/new", "outside/x", "outside/stolen", "game/taken"}) {
        EXPECT_FALSE(temp.exists(name)) << name;
    }
    EXPECT_EQ(temp.read("game/file.txt"), "hello");
}

TEST_P(ConfinedRootTest, MakeFoldersCreatesEachMissingStepAndRefusesWhatIsInTheWay) {
    ASSERT_TRUE(root.make_folders("a/b/c").has_value());
    for (const char* name : {"game/a", "game/a/b", "game/a/b/c"}) {
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(temp.at(name)))) << name;
    }
    // Repeating the call succeeds, because folders that already exist count as done. In contrast,
    // make_folder creates exactly one folder: an existing one gives EEXIST and a missing parent
    // ENOENT.
    EXPECT_TRUE(root.make_folders("a/b/c").has_value());
    EXPECT_TRUE(root.make_folders("dir/sub/deeper").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(temp.at("game/dir/sub/deeper")));

    EXPECT_EQ(root.make_folders("blocker").error().code, ENOTDIR);
    EXPECT_EQ(root.make_folders("blocker/x").error().code, ENOTDIR);
    EXPECT_EQ(root.make_folders("link_dir/x").error().code, ELOOP);
    EXPECT_EQ(root.make_folders("link_out/x").error().code, ELOOP);
    EXPECT_EQ(root.make_folders("../outside/x").error().code, EXDEV);
    // link_dir leads to game/dir, which is inside, yet the path through it is refused and must
    // leave no folder there.
    EXPECT_FALSE(temp.exists("game/dir/x"));
    EXPECT_FALSE(temp.exists("outside/x"));

    EXPECT_EQ(root.make_folder("dir").error().code, EEXIST);
    EXPECT_EQ(root.make_folder("nope/x").error().code, ENOENT);
    EXPECT_TRUE(root.make_folder("single").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(temp.at("game/single")));
}

TEST_P(ConfinedRootTest, RemoveAndRenameActOnEntriesInsideOnly) {
    // Removing a link takes away the link's own entry; the folder it points to keeps its file.
    EXPECT_TRUE(root.remove_file("link_out").has_value());
    EXPECT_FALSE(temp.exists("game/link_out"));
    EXPECT_EQ(temp.read("outside/secret"), "s");
    EXPECT_EQ(root.remove_file("dir").error().code, EISDIR);
    EXPECT_EQ(root.remove_file("missing").error().code, ENOENT);
    EXPECT_TRUE(root.remove_file("dir/inner.txt").has_value());
    EXPECT_FALSE(temp.exists("game/dir/inner.txt"));

    // Renaming onto an existing file replaces it, so the name "empty" now holds "hello". The next
    // rename moves that file on into another folder.
    ASSERT_TRUE(root.rename("file.txt", "empty").has_value());
    EXPECT_FALSE(temp.exists("game/file.txt"));
    EXPECT_EQ(temp.read("game/empty"), "hello");
    ASSERT_TRUE(root.rename("empty", "dir/sub/moved").has_value());
    EXPECT_EQ(temp.read("game/dir/sub/moved"), "hello");
    // A file cannot replace a folder; blocker must survive this, because the rename onto link_leaf
    // below still needs it.
    EXPECT_FALSE(root.rename("blocker", "dir").has_value());
    EXPECT_EQ(root.rename("missing", "other").error().code, ENOENT);
    // Replacing a link replaces the entry; its target is not touched.
    ASSERT_TRUE(root.rename("blocker", "link_leaf").has_value());
    EXPECT_EQ(root.stat("link_leaf")->kind, EntryKind::regular);
    EXPECT_EQ(temp.read("game/link_leaf"), "b");
}

TEST_P(ConfinedRootTest, ListFolderGivesSortedNames) {
    // Created last but sorting first, a.part shows that the order comes from sorting and not from
    // the order of creation. The subfolder is listed by name as well, without its contents.
    temp.file("game/dir/a.part");
    const auto names = root.list_folder("dir");
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.part", "inner.txt", "sub"}));
    EXPECT_EQ(root.list_folder("missing").error().code, ENOENT);
    EXPECT_EQ(root.list_folder("file.txt").error().code, ENOTDIR);
    EXPECT_EQ(root.list_folder("link_dir").error().code, ELOOP);
}

// An empty path opens the root folder itself, although stat refuses it with EINVAL. Otherwise the
// rules are those of the other calls, except that a link as the last component is also ELOOP,
// since describing it is not an option when opening.
TEST_P(ConfinedRootTest, OpensOnlyFoldersInsideWithoutFollowingLinks) {
    const struct {
        std::string path;
        int error;  // 0: opens
    } cases[] = {
        {"", 0},
        {"dir", 0},
        {"dir/sub", 0},
        {"link_dir", ELOOP},
        {"link_out", ELOOP},
        {"link_dir/sub", ELOOP},
        {"file.txt", ENOTDIR},
        {"file.txt/x", ENOTDIR},
        {"missing", ENOENT},
        {"missing/sub", ENOENT},
        {"..", EXDEV},
        {"dir/../..", EXDEV},
        {temp.at("outside"), EXDEV},
        {"dir/", EINVAL},
        {"./dir", EINVAL},
    };
    for (const auto& c : cases) {
        const auto folder = root.open_folder(c.path);
        if (c.error == 0) {
            // The message is built only when the check fails, so error() is not called on a folder
            // that opened.
            EXPECT_TRUE(folder.has_value()) << c.path << ": " << errno_name(folder.error().code);
        } else {
            ASSERT_FALSE(folder.has_value()) << c.path;
            EXPECT_EQ(folder.error().code, c.error) << c.path << ": " << errno_name(folder.error().code);
        }
    }
    const auto top = root.open_folder("");
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->stat("file.txt")->size, 5u);
}

// A ConfinedFolder takes one name, not a path: a slash anywhere gives EINVAL, so "../file.txt" and
// "/etc" differ here from the EXDEV the root reports for such paths. A bare ".." is still EXDEV.
// The last case is 11 bytes long with a zero byte after "inner.txt"; cut at that byte, it would
// wrongly open the real file.
TEST_P(ConfinedRootTest, TakesSingleNamesAndDescribesOrReadsThemAsTheRootDoes) {
    temp.link("game/dir/link_leaf", "inner.txt");
    ASSERT_EQ(::mkfifo(temp.at("game/dir/fifo").c_str(), 0600), 0);
    const auto opened = root.open_folder("dir");
    ASSERT_TRUE(opened.has_value());
    const ConfinedFolder& dir = *opened;
    const struct {
        std::string name;
        std::variant<int, EntryKind> stat;  // errno or kind
        int read_error;                     // 0: opens for reading
    } cases[] = {
        {"inner.txt", EntryKind::regular, 0},
        {"sub", EntryKind::directory, EISDIR},
        {"link_leaf", EntryKind::symlink, ELOOP},
        {"fifo", EntryKind::other, EINVAL},
        {"missing", ENOENT, ENOENT},
        {"", EINVAL, EINVAL},
        {".", EINVAL, EINVAL},
        {"..", EXDEV, EXDEV},
        {"sub/x", EINVAL, EINVAL},
        {"../file.txt", EINVAL, EINVAL},
        {"/etc", EINVAL, EINVAL},
        {std::string("inner.txt\0x", 11), EINVAL, EINVAL},
    };
    for (const auto& c : cases) {
        const auto stat = dir.stat(c.name);
        if (const int* error = std::get_if<int>(&c.stat)) {
            ASSERT_FALSE(stat.has_value()) << c.name;
            EXPECT_EQ(stat.error().code, *error) << c.name;
        } else {
            ASSERT_TRUE(stat.has_value()) << c.name;
            EXPECT_EQ(stat->kind, std::get<EntryKind>(c.stat)) << c.name;
            // The whole record must equal what the root gives for the same entry, not just the
            // kind.
            EXPECT_EQ(*stat, *root.stat("dir/" + c.name)) << c.name;
        }
        auto file = dir.open_read(c.name);
        if (c.read_error != 0) {
            ASSERT_FALSE(file.has_value()) << c.name;
            EXPECT_EQ(file.error().code, c.read_error) << c.name;
        } else {
            ASSERT_TRUE(file.has_value()) << c.name;
            std::uint8_t buffer[8] = {};
            EXPECT_EQ(file->read(buffer), 1u);
            EXPECT_EQ(buffer[0], 'x');
        }
    }
}

// The path must be absolute and already in plain form, and its last component must be a real
// folder. A trailing slash or "/." after game_link would make the system follow the link, so these
// forms are refused as EINVAL before that can matter. "/" alone is accepted although it ends in a
// slash.
TEST(ConfinedRootOpen, TakesAnAbsoluteFolderThatIsNotItselfALink) {
    ConfinedTempFolder temp;
    temp.folder("real/game");
    temp.file("file");
    temp.link("game_link", temp.at("real/game"));
    temp.link("parent_link", temp.at("real"));
    const struct {
        std::string path;
        int error;  // 0: opens
    } cases[] = {
        {temp.at("real/game"), 0},
        {temp.at("parent_link/game"), 0},  // links above the folder are not examined
        {"/", 0},
        {"real/game", EINVAL},
        {"", EINVAL},
        {temp.at("real/game/"), EINVAL},
        {temp.at("game_link/"), EINVAL},
        {temp.at("game_link/."), EINVAL},
        {temp.at("real/../real/game"), EINVAL},
        {temp.at("real//game"), EINVAL},
        {temp.at("missing"), ENOENT},
        {temp.at("file"), ENOTDIR},
        {temp.at("game_link"), ENOTDIR},
    };
    for (const auto& c : cases) {
        const auto root = ConfinedRoot::open(c.path);
        if (c.error == 0) {
            EXPECT_TRUE(root.has_value()) << c.path << ": " << errno_name(root.error().code);
        } else {
            ASSERT_FALSE(root.has_value()) << c.path;
            EXPECT_EQ(root.error().code, c.error) << c.path;
        }
    }
}

TEST(ConfinedRootOpen, UsesTheKernelResolutionWhereItExists) {
    ConfinedTempFolder temp;
    const auto kernel = ConfinedRoot::open(temp.path(), Resolution::kernel);
    const auto chosen = ConfinedRoot::open(temp.path());
    ASSERT_TRUE(chosen.has_value());
    // Without a requested resolution, open picks the kernel's if asking for it explicitly works on
    // this machine, and the walk otherwise. The expected value is therefore measured, not fixed.
    EXPECT_EQ(chosen->resolution(), kernel ? Resolution::kernel : Resolution::walk);
}

TEST(ConfinedRootFinalPath, FollowsTheFolderItselfAndFailsOnceItIsGone) {
    ConfinedTempFolder temp;
    temp.folder("real/game");
    temp.link("parent_link", temp.at("real"));
    auto root = ConfinedRoot::open(temp.at("parent_link/game"));
    ASSERT_TRUE(root.has_value());
    // The temporary path may itself contain links, so the expected value is made canonical as
    // well. After the rename the same root must report the new name, which rules out a path stored
    // at opening.
    EXPECT_EQ(root->final_path(), std::filesystem::canonical(temp.at("real/game")).string());

    std::filesystem::rename(temp.at("real/game"), temp.at("real/renamed"));
    EXPECT_EQ(root->final_path(), std::filesystem::canonical(temp.at("real/renamed")).string());

    std::filesystem::remove(temp.at("real/renamed"));
    ASSERT_FALSE(root->final_path().has_value());
    EXPECT_EQ(root->final_path().error().code, ENOENT);
}

TEST(ConfinedRootFreeSpace, ReportsWhatTheUserMayUse) {
    ConfinedTempFolder temp;
    const auto root = ConfinedRoot::open(temp.path());
    ASSERT_TRUE(root.has_value());
    const auto space = root->free_space();
    ASSERT_TRUE(space.has_value());
    const auto expected = std::filesystem::space(temp.path()).available;
    // The values are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number. Other processes may use the disk between the two readings, hence the
    // margin of 256 MiB, written as 256u << 20.
    const auto difference = *space > expected ? *space - expected : expected - *space;
    EXPECT_LT(difference, 256u << 20) << *space << " vs " << expected;
}

}  // namespace
}  // namespace marlin::platform
