// The player's settings files survive every job that installs files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/updater/staging_names.hpp"
#include "tests/updater/job_fixture.hpp"

namespace marlin::updater::job_test {
namespace {

// Where the job keeps the player's Option.ini.
const std::string kOptionBackup = std::string(kPlayerConfigFolder) + "/Option.ini";

class PlayerSettings : public JobFixture {
protected:
    PlayerSettings() {
        files = client_files();
        files["system/Option.ini"] = "shipped options";
        files["system/WindowsInfo.ini"] = "shipped window";
        publish(files);
    }
    std::map<std::string, std::string> files;
};

TEST_F(PlayerSettings, AnUpdateKeepsThePlayersOwnCopies) {
    game.file("system/Option.ini", "my options");
    ASSERT_EQ(code_of(run()), "ok");
    EXPECT_EQ(game.read("system/Option.ini"), "my options");
    // Not there before: the shipped copy stays.
    EXPECT_EQ(game.read("system/WindowsInfo.ini"), "shipped window");
    EXPECT_FALSE(game.exists(kOptionBackup));
}

// A job that ended between installing the files and putting the settings
// back left its backup. The next job puts it back only over what that job
// installed (or where the file is gone); settings the player made since win.
// Whether the next job has work of its own changes nothing.
TEST_F(PlayerSettings, ABackupLeftByAnEndedJobGoesBackOnlyOverWhatItInstalled) {
    struct Case {
        const char* name;
        // The game's copy when the next job starts; none: missing.
        std::optional<std::string> current;
        std::string after;
    };
    const Case cases[] = {
        {"the shipped copy the ended job installed", "shipped options", "my options"},
        {"set by the player after it", "set after the crash", "set after the crash"},
        {"the same as the backup", "my options", "my options"},
        {"removed", std::nullopt, "my options"},
    };
    ASSERT_EQ(code_of(run()), "ok");
    for (const bool other_work : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (other_work ? ", with other work" : ", nothing else to do"));
            game.file(kOptionBackup, "my options");
            if (c.current) {
                game.file("system/Option.ini", *c.current);
            } else {
                std::filesystem::remove(game.at("system/Option.ini"));
            }
            if (other_work) std::filesystem::remove(game.at("data/a.txt"));
            ASSERT_EQ(code_of(run()), "ok");
            EXPECT_EQ(game.read("system/Option.ini"), c.after);
            EXPECT_FALSE(game.exists(kOptionBackup));
            // A later job has nothing left to write back.
            game.file("system/Option.ini", "set later");
            ASSERT_EQ(code_of(run()), "ok");
            EXPECT_EQ(game.read("system/Option.ini"), "set later");
        }
    }
}

TEST_F(PlayerSettings, ABackupLeftByAnEndedJobWaitsWhileTheClientRuns) {
    ASSERT_EQ(code_of(run()), "ok");
    game.file(kOptionBackup, "my options");
    ASSERT_EQ(code_of(run({.game_running = true, .require_files = true})), "ok");
    EXPECT_EQ(game.read("system/Option.ini"), "shipped options");
    EXPECT_EQ(game.read(kOptionBackup), "my options");

    ASSERT_EQ(code_of(run()), "ok");
    EXPECT_EQ(game.read("system/Option.ini"), "my options");
    EXPECT_FALSE(game.exists(kOptionBackup));
}

TEST_F(PlayerSettings, AFailedJobStillPutsThemBack) {
    game.file("system/Option.ini", "my options");
    downloads.hook = [](const PlanEntry& item, const runtime::CancelToken&) -> Result<void> {
        if (item.path == "system_en/l2.exe") return models::fail(Code::UPDATE_NETWORK);
        return {};
    };
    EXPECT_EQ(code_of(run()), "UPDATE_NETWORK");
    EXPECT_EQ(game.read("system/Option.ini"), "my options");
    EXPECT_FALSE(game.exists(kOptionBackup));
}

}  // namespace
}  // namespace marlin::updater::job_test
