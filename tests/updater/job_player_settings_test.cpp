// The player's settings files survive every job that installs files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/crypto/sha256.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/settings_record.hpp"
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
// back left its backup, and its record of what it installed. The next job
// puts the backup back only over what that job installed (or where the file
// is gone); settings the player made since win. What the channel publishes
// by then and whether the next job has work of its own change nothing. A
// backup without a record (left by an older build) is never dropped.
TEST_F(PlayerSettings, ABackupLeftByAnEndedJobGoesBackOnlyOverWhatItInstalled) {
    // What the ended job left beside its backup.
    enum class Record { whole, cut, none };
    struct Case {
        const char* name;
        Record record;
        // The game's copy when the next job starts; none: missing.
        std::optional<std::string> current;
        std::string after;
    };
    const Case cases[] = {
        {"the shipped copy the ended job installed", Record::whole, "shipped options", "my options"},
        {"set by the player after it", Record::whole, "set after the crash", "set after the crash"},
        {"the same as the backup", Record::whole, "my options", "my options"},
        {"removed", Record::whole, std::nullopt, "my options"},
        {"without a record, the shipped copy", Record::none, "shipped options", "my options"},
        {"without a record, another copy", Record::none, "set after the crash", "my options"},
        {"without a record, removed", Record::none, std::nullopt, "my options"},
        {"with a record that cannot be read, another copy", Record::cut, "set after the crash", "my options"},
    };
    struct Channel {
        const char* name;
        std::optional<std::string> options;
    };
    const Channel channels[] = {
        {"the same version", "shipped options"},
        {"a version with other options", "new shipped options"},
        {"a version without options", std::nullopt},
    };
    ASSERT_EQ(code_of(run()), "ok");
    for (const Channel& channel : channels) {
        for (const bool other_work : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", then " + channel.name +
                             (other_work ? ", with other work" : ", nothing else to do"));
                publish(files);
                ASSERT_EQ(code_of(run()), "ok");
                game.file(kOptionBackup, "my options");
                if (c.record != Record::none) {
                    const auto root = open_root(game.path());
                    ASSERT_TRUE(root);
                    SettingsRecord record;
                    record.installed["system/Option.ini"] = {{crypto::sha256_hex(std::string_view("shipped options"))}};
                    ASSERT_TRUE(write_settings_record(**root, record));
                    if (c.record == Record::cut) {
                        const std::string whole = game.read(kSettingsRecord);
                        game.file(kSettingsRecord, whole.substr(0, whole.size() - 1));
                    }
                }
                if (c.current) {
                    game.file("system/Option.ini", *c.current);
                } else {
                    std::filesystem::remove(game.at("system/Option.ini"));
                }
                auto next = files;
                if (channel.options) {
                    next["system/Option.ini"] = *channel.options;
                } else {
                    next.erase("system/Option.ini");
                }
                publish(next);
                if (other_work) std::filesystem::remove(game.at("data/a.txt"));

                ASSERT_EQ(code_of(run()), "ok");
                EXPECT_EQ(game.read("system/Option.ini"), c.after);
                EXPECT_FALSE(game.exists(kOptionBackup));
                EXPECT_FALSE(game.exists(kSettingsRecord));
                // A later job has nothing left to write back.
                game.file("system/Option.ini", "set later");
                ASSERT_EQ(code_of(run()), "ok");
                EXPECT_EQ(game.read("system/Option.ini"), "set later");
            }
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
