/*
 * Checks how file times become stamps: unix_nanoseconds turns seconds and nanoseconds into one
 * unsigned count rounded down to 100 ns, creation_nanoseconds picks the birth or the change time,
 * and file_stamp joins size, last write and creation. The first two tests feed in hand-made
 * values, so they do not depend on the file system. The third compares a real file seen by path,
 * through a root and through an open descriptor, and the last covers links.
 */
#include "core/platform/file_stamp.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <optional>

#include "core/platform/confined_root.hpp"
#include "platform/confined_temp_folder.hpp"

namespace marlin::platform {
namespace {

using confined_test::ConfinedTempFolder;

TEST(ConfinedFileStamp, TimesBecomeHundredNanosecondStepsSince1970) {
    // The largest 64-bit value is 18446744073709551615, so the last multiple of 100 that fits ends
    // in 600. 18446744073 s and 709551600 ns hit it exactly; 100 ns more would wrap, and must give
    // no value instead.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const struct {
        FileTime time;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {{0, 0}, 0},
        {{0, 99}, 0},
        {{0, 100}, 100},
        {{1, 999'999'999}, 1'999'999'900},
        {{1'700'000'000, 123'456'789}, 1'700'000'000'123'456'700},
        {{-1, 999'999'900}, std::nullopt},  // before 1970
        {{-1, 0}, std::nullopt},
        {{0, 1'000'000'000}, std::nullopt},  // not a time
        {{18'446'744'073, 709'551'600}, kMax / 100 * 100},
        {{18'446'744'073, 709'551'700}, std::nullopt},  // beyond 64 bits
        {{std::numeric_limits<std::int64_t>::max(), 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unix_nanoseconds(c.time), c.expected) << c.time.seconds << "." << c.time.nanoseconds;
    }
}

// A statx result without a birth time, as tmpfs and overlayfs give on some
// kernels.
TEST(ConfinedFileStamp, WithoutBirthTimeAFileUsesItsChangeTimeAndAFolderHasNone) {
    EntryStat file;
    file.kind = EntryKind::regular;
    file.size = 42;
    // 555 ns round down to 500 and 987654321 to 987654300; the two times differ, so a swap of the
    // stamp's fields would show.
    file.modified = {1'600'000'000, 555};
    file.changed = {1'650'000'000, 987'654'321};
    file.born = std::nullopt;
    EXPECT_EQ(creation_nanoseconds(file), 1'650'000'000'987'654'300u);
    EXPECT_EQ(file_stamp(file), (FileStamp{42, 1'600'000'000'000'000'500u, 1'650'000'000'987'654'300u}));

    // Replaced by a copy of the same size and last-write time: the stamp
    // differs because the replacement has its own change time.
    EntryStat copy = file;
    copy.changed = {1'650'000'001, 0};
    EXPECT_NE(file_stamp(copy), file_stamp(file));

    EntryStat born = file;
    born.born = FileTime{1'500'000'000, 250};
    EXPECT_EQ(file_stamp(born)->created, 1'500'000'000'000'000'200u);

    // A folder's change time moves when entries are added or removed, so it does not stand in for
    // a creation time. Without a birth time there is then no stamp at all.
    EntryStat folder = file;
    folder.kind = EntryKind::directory;
    EXPECT_EQ(creation_nanoseconds(folder), std::nullopt);
    EXPECT_EQ(file_stamp(folder), std::nullopt);
    folder.born = FileTime{1'500'000'000, 0};
    EXPECT_EQ(creation_nanoseconds(folder), 1'500'000'000'000'000'000u);

    // One time before 1970 leaves the whole stamp empty, even when the size and the other time are
    // usable.
    EntryStat old = file;
    old.modified = {-5, 0};
    EXPECT_EQ(file_stamp(old), std::nullopt);
    EntryStat changed_before_1970 = file;
    changed_before_1970.changed = {-5, 0};
    EXPECT_EQ(file_stamp(changed_before_1970), std::nullopt);
}

TEST(ConfinedFileStamp, RealFileShowsSizeAndTheLastWriteTimeSetOnIt) {
    ConfinedTempFolder temp;
    temp.file("data.bin", "12345");
    // The first entry is the access time and the second the last write; its .123456789 must come
    // back as .123456700.
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.at("data.bin").c_str(), times, 0), 0);

    const auto root = ConfinedRoot::open(temp.path());
    ASSERT_TRUE(root.has_value());
    const auto by_path = root->stat("data.bin");
    ASSERT_TRUE(by_path.has_value());
    const auto stamp = file_stamp(*by_path);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_EQ(stamp->modified, 1'700'000'000'123'456'700u);
    EXPECT_EQ(stamp->created % 100, 0u);
    // Not every file system reports a birth time, so the expected source follows what stat
    // returned.
    if (by_path->born) {
        EXPECT_EQ(stamp->created, unix_nanoseconds(*by_path->born));
    } else {
        EXPECT_EQ(stamp->created, unix_nanoseconds(by_path->changed));
    }

    auto file = root->open_read("data.bin");
    ASSERT_TRUE(file.has_value());
    const auto by_descriptor = file->stat();
    ASSERT_TRUE(by_descriptor.has_value());
    EXPECT_EQ(*by_descriptor, *by_path);
    EXPECT_EQ(stat_path(temp.at("data.bin"), LastLink::describe), by_path);
}

TEST(ConfinedFileStamp, StatPathFollowsALastLinkOnlyWhenAsked) {
    ConfinedTempFolder temp;
    temp.file("target", "abc");
    temp.link("link", temp.at("target"));
    EXPECT_EQ(stat_path(temp.at("link"), LastLink::describe)->kind, EntryKind::symlink);
    EXPECT_EQ(stat_path(temp.at("link"), LastLink::follow)->kind, EntryKind::regular);
    EXPECT_EQ(stat_path(temp.at("link"), LastLink::follow)->size, 3u);
    EXPECT_EQ(stat_path(temp.at("missing"), LastLink::follow).error().code, ENOENT);
    // An empty path is ENOENT here, while ConfinedRoot::stat answers EINVAL for it.
    EXPECT_EQ(stat_path("", LastLink::follow).error().code, ENOENT);
}

}  // namespace
}  // namespace marlin::platform
