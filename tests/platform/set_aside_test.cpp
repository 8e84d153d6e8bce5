/*
 * Checks that a damaged file is renamed out of the way rather than deleted, and that no copy kept
 * earlier is lost by it. Each test works in its own temporary folder and passes a fixed clock
 * reading, so the expected names can be written out in full.
 */
#include "core/platform/set_aside.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::read_all;
using test_support::TempFolder;

// Seconds, then nanoseconds: 1700000000 and 42, the latter padded to nine digits, join to the
// 1700000000000000042 in the names below.
constexpr WallTime kNow{1700000000, 42};

TEST(SetAside, MovesTheFileUnderItsCorruptName) {
    TempFolder tmp;
    const auto file = tmp.write("launcher.json", "[damaged]");
    const auto moved = set_aside_damaged_file(file, kNow);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, tmp / "launcher.corrupt-1700000000000000042.json");
    EXPECT_EQ(read_all(*moved), "[damaged]");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SetAside, NeverReplacesAnEarlierCopy) {
    TempFolder tmp;
    // An earlier copy of the same name (same clock reading), and one of its
    // follow-up names, are both kept.
    tmp.write("launcher.corrupt-1700000000000000042.json", "first");
    tmp.write("launcher.corrupt-1700000000000000042-1.json", "second");
    const auto file = tmp.write("launcher.json", "third");
    const auto moved = set_aside_damaged_file(file, kNow);
    ASSERT_TRUE(moved.has_value());
    // The plain name and "-1" are taken, so the next free suffix is 2.
    EXPECT_EQ(moved->filename(), "launcher.corrupt-1700000000000000042-2.json");
    EXPECT_EQ(read_all(tmp / "launcher.corrupt-1700000000000000042.json"), "first");
    EXPECT_EQ(read_all(tmp / "launcher.corrupt-1700000000000000042-1.json"), "second");
    EXPECT_EQ(read_all(*moved), "third");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SetAside, MissingFileFailsAndChangesNothing) {
    TempFolder tmp;
    tmp.write("other.json", "x");
    const auto moved = set_aside_damaged_file(tmp / "launcher.json", kNow);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().kind, ErrorKind::not_found);
    // The list covers the whole folder: no empty copy may be left behind either.
    EXPECT_EQ(tmp.names(), std::vector<std::string>{"other.json"});
}

}  // namespace
}  // namespace marlin::platform
