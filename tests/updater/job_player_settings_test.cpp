// The player's settings files survive every job that installs files.
#include <gtest/gtest.h>

#include "tests/updater/job_fixture.hpp"

namespace marlin::updater::job_test {
namespace {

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
    EXPECT_FALSE(game.exists(".marlin-update/player-config/Option.ini"));
}

TEST_F(PlayerSettings, ABackupLeftByAnInterruptedJobWinsOverTheCurrentFile) {
    game.file("system/Option.ini", "overwritten by a crashed job");
    game.file(".marlin-update/player-config/Option.ini", "my options");
    ASSERT_EQ(code_of(run()), "ok");
    EXPECT_EQ(game.read("system/Option.ini"), "my options");
    EXPECT_FALSE(game.exists(".marlin-update/player-config/Option.ini"));
}

TEST_F(PlayerSettings, AFailedJobStillPutsThemBack) {
    game.file("system/Option.ini", "my options");
    downloads.hook = [](const PlanEntry& item, const runtime::CancelToken&) -> Result<void> {
        if (item.path == "system_en/l2.exe") return models::fail(Code::UPDATE_NETWORK);
        return {};
    };
    EXPECT_EQ(code_of(run()), "UPDATE_NETWORK");
    EXPECT_EQ(game.read("system/Option.ini"), "my options");
    EXPECT_FALSE(game.exists(".marlin-update/player-config/Option.ini"));
}

}  // namespace
}  // namespace marlin::updater::job_test
