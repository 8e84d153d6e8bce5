// The restore of the player's settings files writes nothing outside the
// game folder, whatever was put under their names while the job ran.
#include "core/updater/player_settings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/game_folder.hpp"
#include "support/temp_folder.hpp"

namespace marlin::updater {
namespace {

namespace fs = std::filesystem;
using test_support::GameFolder;
using test_support::read_all;
using test_support::TempFolder;

// Where the job keeps the player's Option.ini.
const std::string kOptionBackup = std::string(kPlayerConfigFolder) + "/Option.ini";

std::uint64_t link_count(const std::string& path) {
    struct stat s{};
    return ::lstat(path.c_str(), &s) == 0 ? s.st_nlink : 0;
}

TEST(PlayerSettingsRestore, SecondNamesOfAnOutsideFileReceiveNothing) {
    struct Case {
        const char* name;
        // Done between the backup and the restore, with the outside file.
        std::function<void(const GameFolder&, const fs::path& outside)> during_job;
        // The player's copy is back under the game's name.
        bool restored;
    };
    const Case cases[] = {
        {"the game's file is a second name of it",
         [](const GameFolder& game, const fs::path& outside) {
             fs::remove(game.at("system/Option.ini"));
             fs::create_hard_link(outside, game.at("system/Option.ini"));
         },
         true},
        {"the staging name is a second name of it",
         [](const GameFolder& game, const fs::path& outside) {
             game.file("system/Option.ini", "shipped options");
             fs::create_hard_link(outside, game.at(kOptionBackup + std::string(kRestoreSuffix)));
         },
         true},
        // Left alone: its backup waits for a later job.
        {"the game's file is a symbolic link to it",
         [](const GameFolder& game, const fs::path& outside) {
             fs::remove(game.at("system/Option.ini"));
             game.link("system/Option.ini", outside.string());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game;
        TempFolder elsewhere;
        const fs::path outside = elsewhere.write("private.txt", "not the game's");
        game.file("system/Option.ini", "my options");
        auto root = open_root(game.path());
        ASSERT_TRUE(root);
        const auto backup = backup_player_config(*root, {});
        ASSERT_TRUE(backup);
        ASSERT_TRUE(game.exists(kOptionBackup));

        c.during_job(game, outside);
        restore_player_config(*backup);

        EXPECT_EQ(read_all(outside), "not the game's");
        EXPECT_EQ(link_count(outside.string()), 1u);
        EXPECT_FALSE(game.exists(kOptionBackup + std::string(kRestoreSuffix)));
        if (c.restored) {
            EXPECT_EQ(game.read("system/Option.ini"), "my options");
            EXPECT_EQ(link_count(game.at("system/Option.ini")), 1u);
            EXPECT_FALSE(game.exists(kOptionBackup));
        } else {
            EXPECT_EQ(game.read(kOptionBackup), "my options");
        }
    }
}

}  // namespace
}  // namespace marlin::updater
