/*
 * Checks how a config reaches disk: text is turned into JSON first, missing folders are made, and
 * the file is replaced as a whole. Each test works in its own temporary folder and then looks at
 * the bytes and the names left there. The fault hook doubles as a step counter, which shows how
 * far a refused write got.
 */
#include "core/settings/config_file_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace marlin::settings {
namespace {

using test_support::read_all;
using test_support::TempFolder;

game::Config closing_config() {
    game::Config c;
    c.settings.closeOnPlay = true;
    return c;
}

// A text that is not UTF-8 cannot be written as JSON: the save fails before
// anything is created, and the old file stays.
TEST(ConfigFileWrite, TextThatIsNotUnicodeFailsBeforeAnyFileIsTouched) {
    game::Config bad_folder;
    bad_folder.settings.gameFolder = std::filesystem::path("/games/\xff\xfe");
    game::Config bad_account;
    // The lone 0xC3 opens a two-byte UTF-8 sequence that never ends.
    bad_account.settings.lastAccountId = std::string("acc\xc3", 4);
    for (const game::Config& config : {bad_folder, bad_account}) {
        TempFolder tmp;
        const auto target = tmp.write("launcher.json", "old");
        int steps = 0;
        platform::ReplaceFaults count_steps;
        count_steps.fail = [&](platform::ReplaceStep) {
            ++steps;
            // Returning 0 lets a step go ahead, so the hook only counts.
            return 0;
        };
        EXPECT_FALSE(write_config_file(target, config, &count_steps).has_value());
        EXPECT_EQ(steps, 0);
        EXPECT_EQ(read_all(target), "old");
        EXPECT_EQ(tmp.names(), std::vector<std::string>{"launcher.json"});

        const auto nowhere = tmp / "new/launcher.json";
        EXPECT_FALSE(write_config_file(nowhere, config).has_value());
        EXPECT_FALSE(std::filesystem::exists(tmp / "new"));
    }
}

TEST(ConfigFileWrite, WriteFileCreatesFoldersAndReplacesWholeFile) {
    TempFolder tmp;
    const auto target = tmp / "cfg/com.l2marlin.launcher/launcher.json";
    ASSERT_TRUE(write_config_file(target, closing_config()).has_value());
    // The second config differs in closeOnPlay, so matching bytes prove the old content was
    // replaced.
    ASSERT_TRUE(write_config_file(target, game::Config{}).has_value());
    EXPECT_EQ(read_all(target), *game::Config::to_file_bytes(game::Config{}));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(target.parent_path()))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"launcher.json"});
}

TEST(ConfigFileWrite, APathWithoutParentFails) {
    // A bare file name has an empty parent path, which is refused instead of meaning the working
    // directory.
    EXPECT_FALSE(write_config_file("launcher.json", game::Config{}).has_value());
}

}  // namespace
}  // namespace marlin::settings
