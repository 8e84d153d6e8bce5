/*
 * Exercises loading and saving the launcher config against real files. A load ends in one of three
 * ways: the file's config, the defaults (with a recovery flag if a damaged file was moved aside),
 * or the GAME_CONFIG error when the file can be neither read nor moved. Saves are checked by
 * reading the bytes back, loading them again, or making a chosen replace step fail. A fixed clock
 * is passed to each load so that the names of moved files can be predicted, and the folder listing
 * then shows whether anything else was left behind.
 */
#include "core/settings/game_config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/file_names.hpp"
#include "support/temp_folder.hpp"

namespace marlin::settings {
namespace {

using models::Language;
using test_support::read_all;
using test_support::TempFolder;

// Seconds and nanoseconds. They are joined in set-aside names, so 1700000000 s and 5 ns become
// 1700000000000000005.
constexpr platform::WallTime kNow{1700000000, 5};
platform::WallTime fixed_clock() noexcept { return kNow; }

// The exact bytes of a default save: fixed key order, null for unset values, no spaces and no
// newline at the end. A change to the writer's layout shows up here.
constexpr const char* kDefaultFile =
    R"({"discordRichPresence":true,"language":"es","gameFolder":null,"closeOnPlay":false,)"
    R"("lowSpecTextures":false,"lastAccountId":null,"instances":[]})";

// Attempt 0 is the first name tried. Higher numbers give the names used when earlier ones are
// taken.
std::string aside_name(std::string_view file, std::uint32_t attempt = 0) {
    return platform::set_aside_file_name(file, kNow, attempt);
}

void expect_game_config(const Result<LoadedConfig>& loaded) {
    // The assertion leaves this helper before error() is called on a result that holds a value. It
    // does not stop the calling test, which goes on with its next line.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), ErrorRecord::from_code("GAME_CONFIG"));
}

TEST(GameConfigLoad, NoFileGivesTheDefaultsAndWritesNothing) {
    TempFolder tmp;
    // A missing file and a missing folder count the same: both are a first start, not an error,
    // and neither is created by the load.
    for (const auto& path : {tmp / "launcher.json", tmp / "missing/folder/launcher.json"}) {
        const auto loaded = load_config(path, &fixed_clock);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->config, game::Config{});
        EXPECT_FALSE(loaded->recovered);
    }
    EXPECT_TRUE(tmp.names().empty());
}

TEST(GameConfigLoad, AValidFileIsReadAndLeftAsItIs) {
    TempFolder tmp;
    // Three settings are left out, and there is an unknown key and a final newline. None of these
    // makes a file damaged.
    const std::string content = R"({"language":"en","gameFolder":"/g/L2","lastAccountId":"a1","instances":[)"
                                R"({"gameAccountId":"a1","login":"ana","pid":9,"createdAt":10}],"other":1})"
                                "\n";
    const auto path = tmp.write("game-k740.json", content);
    const auto loaded = load_config(path, &fixed_clock);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->recovered);
    EXPECT_EQ(loaded->config.language, Language::en);
    EXPECT_EQ(loaded->config.settings.gameFolder, std::filesystem::path("/g/L2"));
    EXPECT_EQ(loaded->config.settings.lastAccountId, "a1");
    ASSERT_EQ(loaded->config.instances.size(), 1u);
    EXPECT_EQ(loaded->config.instances[0].pid, 9u);
    // Loading does not rewrite the file in its own layout, so the unknown key is still there
    // afterwards.
    EXPECT_EQ(read_all(path), content);
    EXPECT_EQ(tmp.names(), std::vector<std::string>{"game-k740.json"});
}

// Every damaged form is moved aside byte for byte, the defaults apply, and
// the recovery flag is set. Nothing is written in its place.
TEST(GameConfigLoad, ADamagedFileIsSetAsideIntact) {
    // A byte order mark is refused even though a plain object follows it.
    const std::string bom_object = "\xEF\xBB\xBF{}";
    // The object plus 127 arrays makes 128 nested levels, which is already too deep for the
    // loader.
    const std::string deep = R"({"deep":)" + std::string(127, '[') + std::string(127, ']') + "}";
    // 0xC3 needs a continuation byte, but the closing quote follows, so the text is not valid
    // UTF-8.
    const std::string bad_utf8 = "{\"gameFolder\":\"C:\\\\L2\xC3\"}";
    // A repeated key is damage even when both values agree. The pid must be a whole number that
    // fits 32 bits: 4294967296 is one past the largest, and 1.0 is refused for its form. The last
    // text is given its length of 8 (seven characters and a NUL), since without it the string
    // would stop before the NUL and be a valid object.
    const std::string damaged[] = {
        "",
        " \r\n\t",
        bom_object,
        "[]",
        "null",
        R"("es")",
        "{",
        R"({"closeOnPlay":true,"closeOnPlay":true})",
        R"({"instances":[],"instances":[]})",
        R"({"language":"ES"})",
        R"({"language":{"en":null,"es":null}})",
        R"({"language":null})",
        R"({"closeOnPlay":null})",
        R"({"discordRichPresence":"true"})",
        R"({"lowSpecTextures":0})",
        R"({"gameFolder":5})",
        R"({"lastAccountId":false})",
        R"({"instances":null})",
        R"({"instances":{}})",
        R"({"instances":[{"gameAccountId":"a","login":"l","createdAt":1}]})",
        R"({"instances":[{"gameAccountId":"a","login":"l","pid":4294967296,"createdAt":1}]})",
        R"({"instances":[{"gameAccountId":"a","login":"l","pid":-1,"createdAt":1}]})",
        R"({"instances":[{"gameAccountId":"a","login":"l","pid":1.0,"createdAt":1}]})",
        R"({}x)",
        R"({}{})",
        R"({},)",
        deep,
        bad_utf8,
        std::string("{\"a\":1}\0", 8),
    };
    for (const std::string& content : damaged) {
        // Cutting at 60 bytes keeps the deeply nested text from flooding the failure message.
        SCOPED_TRACE(testing::PrintToString(content.substr(0, 60)));
        TempFolder tmp;
        const auto path = tmp.write("launcher.json", content);
        const auto loaded = load_config(path, &fixed_clock);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(loaded->recovered);
        EXPECT_EQ(loaded->config, game::Config{});
        // A single name in the folder shows that the file was moved rather than copied, and that
        // no default file was written.
        EXPECT_EQ(tmp.names(), std::vector<std::string>{aside_name("launcher.json")});
        EXPECT_EQ(read_all(tmp / aside_name("launcher.json")), content);
    }
}

TEST(GameConfigLoad, AnEarlierDamagedCopyIsKept) {
    TempFolder tmp;
    const std::string earlier = aside_name("game-k740.json");
    // Pins the format literally, since the other tests build their expected names with the same
    // function as the loader.
    EXPECT_EQ(earlier, "game-k740.corrupt-1700000000000000005.json");
    tmp.write(earlier, "first damage");
    const auto path = tmp.write("game-k740.json", "[second damage]");
    // The clock gives the same instant as the earlier copy, so the attempt 0 name is taken and the
    // loader must go on to attempt 1 instead of overwriting.
    const auto loaded = load_config(path, &fixed_clock);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->recovered);
    EXPECT_EQ(read_all(tmp / earlier), "first damage");
    EXPECT_EQ(read_all(tmp / aside_name("game-k740.json", 1)), "[second damage]");
    EXPECT_EQ(tmp.names(), (std::vector<std::string>{aside_name("game-k740.json", 1), earlier}));
}

TEST(GameConfigLoad, BothFilesDamagedAreEachSetAsideUnderTheirOwnName) {
    TempFolder tmp;
    const auto k208 = tmp.write("launcher.json", "[]");
    const auto k740 = tmp.write("game-k740.json", "[]");
    // Both loads see the same instant. The original file name inside the new name keeps them
    // apart, so each gets its attempt 0 name.
    const auto a = load_config(k208, &fixed_clock);
    const auto b = load_config(k740, &fixed_clock);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_TRUE(a->recovered);
    EXPECT_TRUE(b->recovered);
    EXPECT_EQ(tmp.names(), (std::vector<std::string>{aside_name("game-k740.json"), aside_name("launcher.json")}));
}

// When the damaged file cannot be moved, the load fails and the file stays.
TEST(GameConfigLoad, ASetAsideThatFailsLeavesTheFile) {
    TempFolder tmp;
    // Takes the names for attempts 0 to 999, after which the loader gives up.
    for (std::uint32_t attempt = 0; attempt < 1000; ++attempt) tmp.write(aside_name("launcher.json", attempt), "x");
    const auto path = tmp.write("launcher.json", "[]");
    expect_game_config(load_config(path, &fixed_clock));
    EXPECT_EQ(read_all(path), "[]");
    // The 1000 occupied names plus the damaged file itself.
    EXPECT_EQ(tmp.names().size(), 1001u);
}

TEST(GameConfigLoad, AFileThatCannotBeReadFails) {
    TempFolder tmp;
    // A folder under the config's name is an error, not damage: it is neither moved aside nor
    // replaced by defaults, and its content stays.
    std::filesystem::create_directory(tmp / "launcher.json");
    tmp.write("launcher.json/inner", "kept");
    expect_game_config(load_config(tmp / "launcher.json", &fixed_clock));
    EXPECT_EQ(read_all(tmp / "launcher.json/inner"), "kept");

    // Opening a FIFO for reading normally waits for a writer, and there is none here. The load has
    // to return an error instead of hanging.
    ASSERT_EQ(::mkfifo((tmp / "game-k740.json").c_str(), 0600), 0);
    expect_game_config(load_config(tmp / "game-k740.json", &fixed_clock));

    // A file where a folder of the path should be.
    tmp.write("plain", "x");
    // Unlike a folder that is merely missing, this path can never hold a config, so the defaults
    // are not returned.
    expect_game_config(load_config(tmp / "plain/launcher.json", &fixed_clock));

    EXPECT_EQ(tmp.names(), (std::vector<std::string>{"game-k740.json", "launcher.json", "plain"}));
}

TEST(GameConfigSave, TheFirstSaveCreatesTheFolderAndTheDefaultFile) {
    TempFolder tmp;
    const auto path = tmp / "config/com.l2marlin.launcher/launcher.json";
    // The load creates nothing, so the save that follows has to make both folders.
    const auto loaded = load_config(path, &fixed_clock);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(save_config_blocking(path, loaded->config).has_value());
    EXPECT_EQ(read_all(path), kDefaultFile);
    const auto again = load_config(path, &fixed_clock);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->recovered);
    EXPECT_EQ(again->config, game::Config{});
}

TEST(GameConfigSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    // The steps up to and including the rename. A failure at any of these must leave the target
    // untouched.
    for (platform::ReplaceStep step : {platform::ReplaceStep::create_temporary, platform::ReplaceStep::write,
                                       platform::ReplaceStep::flush, platform::ReplaceStep::rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        TempFolder tmp;
        const auto path = tmp.write("launcher.json", kDefaultFile);
        game::Config changed;
        changed.settings.closeOnPlay = true;
        platform::ReplaceFaults faults;
        // The hook returns an errno value for the chosen step and 0 for the others, so the steps
        // before it really run and leave something to clean up.
        faults.fail = [step](platform::ReplaceStep s) { return s == step ? ENOSPC : 0; };
        const auto saved = save_config_blocking(path, changed, &faults);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), ErrorRecord::from_code("GAME_CONFIG"));
        EXPECT_EQ(read_all(path), kDefaultFile);
        EXPECT_EQ(tmp.names(), std::vector<std::string>{"launcher.json"});
    }
}

TEST(GameConfigSave, AFolderThatIsNotUnicodeFailsWithGameConfig) {
    TempFolder tmp;
    const auto path = tmp.write("launcher.json", kDefaultFile);
    game::Config config;
    // 0xFF never occurs in UTF-8, so this path has no JSON form even though Linux allows it as a
    // file name.
    config.settings.gameFolder = std::filesystem::path("/g/\xff");
    const auto saved = save_config(path, config);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), ErrorRecord::from_code("GAME_CONFIG"));
    EXPECT_EQ(read_all(path), kDefaultFile);
    EXPECT_EQ(tmp.names(), std::vector<std::string>{"launcher.json"});
}

TEST(GameConfigSave, SaveOnTheBlockingPoolWritesTheRecord) {
    TempFolder tmp;
    const auto path = tmp / "game-k740.json";
    game::Config config;
    config.language = Language::en;
    config.settings.gameFolder = std::filesystem::path("/g/Marlin Interlude");
    config.instances = {{"r-1", "", 77, 133, true}};
    ASSERT_TRUE(save_config(path, config).has_value());
    const auto loaded = load_config(path, &fixed_clock);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->recovered);
    // Compares the whole config, so a value lost on the way out or back in fails the test.
    EXPECT_EQ(loaded->config, config);

    // A target whose folder cannot be made.
    tmp.write("plain", "x");
    EXPECT_EQ(save_config(tmp / "plain/launcher.json", config).error(), ErrorRecord::from_code("GAME_CONFIG"));
}

}  // namespace
}  // namespace marlin::settings
