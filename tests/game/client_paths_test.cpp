/*
 * Checks how a client folder becomes a list of file states that two moments can be compared by.
 * The first two tests feed timestamps and stat records straight to the conversions. The rest build
 * a complete client in a temporary folder, pass it through the folder validation and hand the
 * resulting files to collect_client_paths. Its snapshots are compared with plain equality, so a
 * test takes one, disturbs a file and takes another.
 */
#include "core/game/client_paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>

#include "core/game/game_manager.hpp"
#include "support/temp_folder.hpp"

namespace marlin::game {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

TEST(ToFileTime, CountsFrom1601In100NanosecondSteps) {
    // The zero point lies 11'644'473'600 seconds before the Unix epoch, and at 10'000'000 steps a
    // second that gives the first value. One second and 199 nanoseconds later adds 10'000'001,
    // since the last 99 nanoseconds do not fill a step.
    EXPECT_EQ(to_file_time({0, 0}), 116'444'736'000'000'000u);
    EXPECT_EQ(to_file_time({1, 199}), 116'444'736'010'000'001u);
    EXPECT_EQ(to_file_time({-11'644'473'600, 0}), 0u);
    // This is one nanosecond before the zero point, which an unsigned count cannot hold, so there
    // is no value instead of a wrapped one.
    EXPECT_EQ(to_file_time({-11'644'473'601, 999'999'999}), std::nullopt);
    EXPECT_EQ(to_file_time({0, 1'000'000'000}), std::nullopt);
    // The seconds alone overflow the count, so the result is again empty.
    EXPECT_EQ(to_file_time({std::numeric_limits<std::int64_t>::max(), 0}), std::nullopt);
}

TEST(ClientFileState, WithoutABirthTimeAFileUsesItsChangeTime) {
    platform::EntryStat stat;
    stat.kind = platform::EntryKind::regular;
    stat.size = 7;
    stat.modified = {10, 0};
    stat.changed = {20, 0};
    EXPECT_EQ(client_file_state(stat).created, to_file_time({20, 0}));
    EXPECT_EQ(client_file_state(stat).last_write, to_file_time({10, 0}));

    stat.born = platform::FileTime{5, 0};
    EXPECT_EQ(client_file_state(stat).created, to_file_time({5, 0}));

    stat.born.reset();
    // A directory gets no creation time even though its change time is still set.
    stat.kind = platform::EntryKind::directory;
    EXPECT_EQ(client_file_state(stat).created, std::nullopt);
}

// A complete K740 client that passed the client-file check.
class CheckedClient : public ::testing::Test {
protected:
    CheckedClient() {
        for (const std::string_view path : launches::required_client_files(true)) {
            tmp.write(std::string("game/") + std::string(path), "data");
        }
        auto checked = GameManager::validate_client_files(tmp / "game", launches::required_client_files(true), true);
        EXPECT_TRUE(checked.has_value());
        if (checked) files = *checked;
    }

    fs::path file(std::string_view rel) const { return tmp / "game" / rel; }

    TempFolder tmp;
    launches::ClientFiles files;
};

TEST_F(CheckedClient, ValidationForwardsToTheLaunchCheck) {
    EXPECT_EQ(files.game_folder, fs::canonical(tmp / "game"));
    EXPECT_EQ(files.executable, fs::canonical(tmp / "game") / "system" / "l2.exe");
    EXPECT_EQ(files.required_files.size(), 11u);

    tmp.write("game/system/Core.dll", "");
    const auto empty = GameManager::validate_client_files(tmp / "game", launches::required_client_files(true), true);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().code, Code::GAME_FOLDER_INVALID);
}

TEST_F(CheckedClient, UntouchedFilesGiveEqualSnapshots) {
    const auto first = GameManager::collect_client_paths(files);
    const auto second = GameManager::collect_client_paths(files);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->size(), 11u);
    EXPECT_EQ(first->front().size, 4u);
    EXPECT_TRUE(first->front().last_write.has_value());
    EXPECT_EQ(*first, *second);
}

TEST_F(CheckedClient, ARequiredFileTouchedBetweenSnapshotsIsNoticed) {
    struct Case {
        const char* what;
        void (*touch)(const fs::path& file);
    };
    const Case cases[] = {
        {"new size", [](const fs::path& f) { fs::resize_file(f, 9); }},
        {"new last-write time",
         [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(1)); }},
    };
    // The first case leaves the file at 9 bytes, so the snapshot before is taken anew in each pass
    // and a difference comes from that pass's own touch.
    for (const Case& c : cases) {
        const auto before = GameManager::collect_client_paths(files);
        ASSERT_TRUE(before.has_value()) << c.what;
        c.touch(file("system/MarlinData.pak"));
        const auto after = GameManager::collect_client_paths(files);
        ASSERT_TRUE(after.has_value()) << c.what;
        EXPECT_NE(*before, *after) << c.what;
        // Entry 0 is a different required file, so it must stay equal.
        EXPECT_EQ((*before)[0], (*after)[0]) << c.what;
    }
}

TEST_F(CheckedClient, AFileGoneBeforeTheSecondSnapshotFails) {
    ASSERT_TRUE(GameManager::collect_client_paths(files).has_value());
    fs::remove(file("system/interlude-native-dat.flag"));
    const auto after = GameManager::collect_client_paths(files);
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().code, Code::GAME_FOLDER_INVALID);
}

}  // namespace
}  // namespace marlin::game
