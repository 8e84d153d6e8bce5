/*
 * Checks folders that are made fresh for this user alone, the files written into them, and the
 * sweep that later removes leftovers. The common rule is that no other user may be able to move or
 * swap an entry on the way to the folder. It is tested first as a plain function of owner and
 * mode, then through create on real folders, and last through remove_leftovers. Tests that hand
 * folders to another user need root and skip themselves or leave out that part without it.
 */
#include "core/platform/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_mode.hpp"
#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

namespace fs = std::filesystem;

// The span only borrows the text's bytes, so the text must outlive the call it is passed to.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PrivateFolder, IsFreshOwnedAndClosedToOthers) {
    const test_support::TempFolder tmp;
    // The parent is made when missing, closed to others as well.
    const fs::path parent = tmp / "cache";
    // Both folders use the same parent and prefix, so their names must differ by the part added
    // after "l2-".
    auto first = PrivateFolder::create(parent, "l2-");
    auto second = PrivateFolder::create(parent, "l2-");
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(test_support::file_mode(parent), 0700u);
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().parent_path(), parent);
    EXPECT_TRUE(first->path().filename().string().starts_with("l2-"));
    EXPECT_EQ(test_support::file_mode(first->path()), 0700u);

    const auto file = first->write_new_file("setup.exe", bytes_of("#!/bin/sh\n"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, first->path() / "setup.exe");
    // The file is executable by its owner and closed to everyone else, so a program written here
    // can be started directly.
    EXPECT_EQ(test_support::file_mode(*file), 0700u);
    EXPECT_EQ(test_support::read_all(*file), "#!/bin/sh\n");

    first->remove();
    EXPECT_FALSE(fs::exists(*file));
    EXPECT_FALSE(fs::exists(first->path()));
    // Removing one folder takes its contents along but leaves its sibling alone.
    EXPECT_TRUE(fs::exists(second->path()));
}

TEST(PrivateFolder, NeverReplacesOrFollowsWhatIsThere) {
    const test_support::TempFolder tmp;
    auto folder = PrivateFolder::create(tmp.path(), "x-");
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(folder->write_new_file("a", bytes_of("first")).has_value());
    // A second write to the same name must fail and keep the first content, not truncate or
    // overwrite it.
    const auto again = folder->write_new_file("a", bytes_of("second"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, ErrorKind::already_exists);
    EXPECT_EQ(test_support::read_all(folder->path() / "a"), "first");

    const fs::path target = tmp.write("target", "outside");
    fs::create_symlink(target, folder->path() / "link");
    // The link's own name is already taken, so the write must fail without reaching the target
    // outside.
    EXPECT_FALSE(folder->write_new_file("link", bytes_of("through")).has_value());
    EXPECT_EQ(test_support::read_all(target), "outside");

    // A name must be one plain path component. An empty name, the two dot names and names with a
    // slash could point to the folder itself or elsewhere.
    for (std::string_view name : {"", ".", "..", "a/b", "../escape"}) {
        EXPECT_FALSE(folder->write_new_file(name, bytes_of("x")).has_value()) << name;
    }
    EXPECT_FALSE(fs::exists(tmp / "escape"));
    // A relative parent or a prefix with a separator is refused.
    EXPECT_FALSE(PrivateFolder::create("relative", "x-").has_value());
    EXPECT_FALSE(PrivateFolder::create(tmp.path(), "a/b").has_value());
    // Two levels are missing here. The first test shows that a single missing parent is made.
    EXPECT_FALSE(PrivateFolder::create(tmp / "missing" / "deeper", "x-").has_value());
}

// A user id that no account has: "another user" for the tests, which run
// as root and may hand folders to it.
constexpr std::uint32_t kOtherUser = 54321;

// Gives `path` to `owner` and sets its mode; false when this process may not.
bool set_owner_and_mode(const fs::path& path, std::uint32_t owner, unsigned mode) {
    // A group of -1 leaves the group unchanged. If chown fails, the mode is not touched.
    return ::chown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0 && ::chmod(path.c_str(), mode) == 0;
}

TEST(PrivateFolder, KeepsEntriesInPlaceOnlyWhereNoOtherUserCanMoveThem) {
    // An ordinary user id, passed in as "this process"; the rule works on numbers, so no real
    // folder or account is needed.
    constexpr std::uint32_t kSelf = 1000;
    struct Case {
        std::uint32_t owner;
        unsigned mode;
        bool safe;
    };
    // Two questions decide a case. The owner must be this user or root, and write permission for
    // group or others is accepted only with the sticky bit. So 0775 fails for its group write bit
    // 0020, while 01777 passes for the user's own folder but not for one of kOtherUser.
    for (const Case& c : std::vector<Case>{
             {kSelf, 0700, true},
             {kSelf, 0755, true},
             {0, 0755, true},
             {kSelf, 0775, false},  // the group may write
             {kSelf, 0757, false},  // others may write
             {kSelf, 0777, false},
             {0, 0777, false},
             {kSelf, 01777, true},  // sticky: only an entry's owner moves it
             {0, 01777, true},
             {kSelf, 01770, true},
             {kOtherUser, 0700, false},  // its owner may open it at will
             {kOtherUser, 0555, false},
             {kOtherUser, 01777, false},
         }) {
        EXPECT_EQ(keeps_entries_in_place({c.owner, c.mode}, kSelf), c.safe)
            << "owner " << c.owner << " mode " << std::oct << c.mode;
    }
    // Root's own folders are root's.
    EXPECT_TRUE(keeps_entries_in_place({0, 0700}, 0));
    // When this process is root, user 1000 counts as another user and its folder is no longer
    // accepted.
    EXPECT_FALSE(keeps_entries_in_place({kSelf, 0700}, 0));
}

// Each case sets owner and mode on the parent and on the folder above it, since whoever can rename
// the parent can put another in its place. "shared_above" shows this: a parent with mode 0700 is
// still refused under a 0777 folder without the sticky bit.
TEST(PrivateFolder, IsMadeOnlyUnderFoldersThatNoOtherUserCanRearrange) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    struct Case {
        const char* name;
        std::uint32_t owner;
        unsigned mode;
        // The same rule for the folder above the parent.
        std::uint32_t above_owner;
        unsigned above_mode;
        bool made;
    };
    const auto self = static_cast<std::uint32_t>(::geteuid());
    for (const Case& c : std::vector<Case>{
             {"private", self, 0700, self, 0755, true},
             {"readable", self, 0755, self, 0755, true},
             {"sticky_shared", self, 01777, self, 0755, true},
             {"shared_not_sticky", self, 0777, self, 0755, false},
             {"group_writable", self, 0770, self, 0755, false},
             {"other_owner", kOtherUser, 0700, self, 0755, false},
             {"other_owner_sticky", kOtherUser, 01777, self, 0755, false},
             {"shared_above", self, 0700, self, 0777, false},
             {"sticky_above", self, 0700, self, 01777, true},
             {"other_owner_above", self, 0700, kOtherUser, 0755, false},
         }) {
        const test_support::TempFolder tmp;
        const fs::path above = tmp / "above";
        const fs::path parent = above / "parent";
        // Makes both levels at once; their owners and modes are set afterwards.
        fs::create_directories(parent);
        ASSERT_TRUE(set_owner_and_mode(parent, c.owner, c.mode)) << c.name;
        ASSERT_TRUE(set_owner_and_mode(above, c.above_owner, c.above_mode)) << c.name;

        auto folder = PrivateFolder::create(parent, "l2-");
        EXPECT_EQ(folder.has_value(), c.made) << c.name;
        std::vector<fs::path> inside;
        // Lists the parent even after a refusal, to show that the check comes before anything is
        // left behind.
        for (const auto& entry : fs::directory_iterator(parent)) inside.push_back(entry.path());
        // A refusal makes nothing.
        EXPECT_EQ(inside.size(), c.made ? 1u : 0u) << c.name;
        if (folder) {
            EXPECT_EQ(test_support::file_mode(folder->path()), 0700u) << c.name;
        }
    }
}

TEST(PrivateFolder, ResolvesLinksToItsParentAndChecksWhereTheyLead) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    const test_support::TempFolder tmp;
    fs::create_directories(tmp / "real" / "runtime");
    fs::create_symlink(tmp / "real", tmp / "link");
    auto folder = PrivateFolder::create(tmp / "link" / "runtime", "l2-");
    ASSERT_TRUE(folder.has_value());
    // The folder's path goes through the resolved parent and not the link, so changing the link
    // later does not redirect it.
    EXPECT_EQ(folder->path().parent_path(), fs::canonical(tmp / "real" / "runtime"));

    // A link into a folder others may rearrange is refused like the folder.
    fs::create_directories(tmp / "shared" / "runtime");
    // Only the folder above the link's target is opened to others, so the refusal shows that
    // folders above the target are checked too.
    ASSERT_TRUE(set_owner_and_mode(tmp / "shared", static_cast<std::uint32_t>(::geteuid()), 0777));
    fs::create_symlink(tmp / "shared" / "runtime", tmp / "to-shared");
    EXPECT_FALSE(PrivateFolder::create(tmp / "to-shared", "l2-").has_value());
    EXPECT_TRUE(fs::is_empty(tmp / "shared" / "runtime"));
}

// A leftover goes only if it is a real folder owned by this user, closed to others, and named with
// the prefix and six more characters. Most of the decoys below break one of these conditions and
// must survive.
TEST(PrivateFolder, RemovesOnlyTheLeftoversThatAreItsOwn) {
    const test_support::TempFolder tmp;
    const fs::path parent = tmp / "runtime";
    auto first = PrivateFolder::create(parent, "l2marlin-update-");
    auto second = PrivateFolder::create(parent, "l2marlin-update-");
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_TRUE(first->write_new_file("setup.exe", bytes_of("#!/bin/sh\n")).has_value());
    // What an installer may leave in its own folder, a link to outside among it.
    fs::create_directories(second->path() / "work" / "deeper");
    test_support::TempFolder outside;
    const fs::path kept = outside.write("kept", "not ours to remove");
    fs::create_symlink(outside.path(), second->path() / "work" / "link");
    fs::create_symlink(kept, second->path() / "file-link");

    // Shaped like ours but not ours, or not shaped like ours.
    const fs::path open_folder = parent / "l2marlin-update-AbC123";
    // The mode is set explicitly afterwards, because the umask affects what create_directory
    // gives. Its name fits, with six characters after the prefix, so 0755 is what keeps it.
    fs::create_directory(open_folder);
    ::chmod(open_folder.c_str(), 0755);
    // "toolong" has seven characters, one too many, while the mode 0700 would fit.
    const fs::path other_name = parent / "l2marlin-update-toolong";
    fs::create_directory(other_name);
    ::chmod(other_name.c_str(), 0700);
    // The name fits, but this is a link to a folder: neither the link nor what it leads to may be
    // removed.
    const fs::path link_named_ours = parent / "l2marlin-update-Lnk123";
    fs::create_symlink(outside.path(), link_named_ours);
    const fs::path file_named_ours = tmp.write("runtime/l2marlin-update-File12", "x");
    std::vector<fs::path> stays = {open_folder, other_name, link_named_ours, file_named_ours};
    // Only root can give a folder away, so this decoy is added only then. Its name and mode fit;
    // only the owner differs.
    if (::geteuid() == 0) {
        const fs::path others = parent / "l2marlin-update-Oth123";
        fs::create_directory(others);
        ASSERT_TRUE(set_owner_and_mode(others, kOtherUser, 0700));
        stays.push_back(others);
    }

    // The count is 2, for `first` and `second`; the decoys are not counted.
    EXPECT_EQ(PrivateFolder::remove_leftovers(parent, "l2marlin-update-"), 2u);
    EXPECT_FALSE(fs::exists(first->path()));
    EXPECT_FALSE(fs::exists(second->path()));
    // symlink_status looks at the link itself, so the link decoy counts as present in its own
    // right.
    for (const fs::path& path : stays) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    // The removed folder held links to this file and to its folder, so its survival shows that
    // links were deleted and not followed.
    EXPECT_EQ(test_support::read_all(kept), "not ours to remove");
    EXPECT_EQ(outside.names(), (std::vector<std::string>{"kept"}));

    // Nothing is removed under a parent that others may rearrange.
    auto third = PrivateFolder::create(parent, "l2marlin-update-");
    // Made only after the first sweep, so it is a genuine leftover that the next sweep would
    // otherwise remove.
    ASSERT_TRUE(third.has_value());
    ::chmod(parent.c_str(), 0777);
    // Mode 0777 without the sticky bit lets others swap entries, so the sweep removes nothing, not
    // even a folder that fits.
    EXPECT_EQ(PrivateFolder::remove_leftovers(parent, "l2marlin-update-"), 0u);
    EXPECT_TRUE(fs::exists(third->path()));
    // A parent that does not exist is no error; there is simply nothing to count.
    EXPECT_EQ(PrivateFolder::remove_leftovers(tmp / "missing", "l2marlin-update-"), 0u);
}

}  // namespace
}  // namespace marlin::platform
