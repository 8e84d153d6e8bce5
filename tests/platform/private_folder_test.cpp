#include "core/platform/private_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_mode.hpp"
#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PrivateFolder, IsFreshOwnedAndClosedToOthers) {
    const test_support::TempFolder tmp;
    // The parent is made when missing, closed to others as well.
    const fs::path parent = tmp / "cache";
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
    EXPECT_EQ(test_support::file_mode(*file), 0700u);
    EXPECT_EQ(test_support::read_all(*file), "#!/bin/sh\n");

    first->remove();
    EXPECT_FALSE(fs::exists(*file));
    EXPECT_FALSE(fs::exists(first->path()));
    EXPECT_TRUE(fs::exists(second->path()));
}

TEST(PrivateFolder, NeverReplacesOrFollowsWhatIsThere) {
    const test_support::TempFolder tmp;
    auto folder = PrivateFolder::create(tmp.path(), "x-");
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(folder->write_new_file("a", bytes_of("first")).has_value());
    const auto again = folder->write_new_file("a", bytes_of("second"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, ErrorKind::already_exists);
    EXPECT_EQ(test_support::read_all(folder->path() / "a"), "first");

    const fs::path target = tmp.write("target", "outside");
    fs::create_symlink(target, folder->path() / "link");
    EXPECT_FALSE(folder->write_new_file("link", bytes_of("through")).has_value());
    EXPECT_EQ(test_support::read_all(target), "outside");

    for (std::string_view name : {"", ".", "..", "a/b", "../escape"}) {
        EXPECT_FALSE(folder->write_new_file(name, bytes_of("x")).has_value()) << name;
    }
    EXPECT_FALSE(fs::exists(tmp / "escape"));
    // A relative parent or a prefix with a separator is refused.
    EXPECT_FALSE(PrivateFolder::create("relative", "x-").has_value());
    EXPECT_FALSE(PrivateFolder::create(tmp.path(), "a/b").has_value());
    EXPECT_FALSE(PrivateFolder::create(tmp / "missing" / "deeper", "x-").has_value());
}

}  // namespace
}  // namespace marlin::platform
