/*
 * Checks the configuration file as text: Config::to_file_bytes must give exact compact JSON and
 * Config::deserialize must read it back to an equal Config. Reading is lenient, since missing keys
 * take defaults and unknown ones are skipped, while writing has one fixed form with every known
 * key. Writing can fail, so its result is tested before use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/models/game_config.hpp"

namespace marlin::game {
namespace {

using models::Instance;
using models::Language;

// Serves in both directions: as the exact output for a default Config and as an input that must
// read back to one.
constexpr const char* kDefaultFile =
    R"({"discordRichPresence":true,"language":"es","gameFolder":null,"closeOnPlay":false,)"
    R"("lowSpecTextures":false,"lastAccountId":null,"instances":[]})";

// `levels` nested containers in all: the top-level object holding arrays.
std::string nested(std::size_t levels) {
    // The object counts as one level, so nested(3) gives {"deep":[[]]}. levels must be at least 1,
    // because the unsigned subtraction would wrap at 0.
    return R"({"deep":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

Config full_config() {
    // Each field differs from its default, so one that is lost in writing or reading breaks the
    // comparison. The quotes in the folder name need escaping, and the second instance has an
    // empty login.
    Config c;
    c.discordRichPresence = false;
    c.language = Language::en;
    c.settings.gameFolder = std::filesystem::path("/home/ana/L2 \"Marlin\"");
    c.settings.closeOnPlay = true;
    c.settings.lowSpecTextures = true;
    c.settings.lastAccountId = "acc-1";
    c.instances = {{"acc-1", "ana", 4242, 133500000000000000u, true}, {"run-2", "", 7, 1, false}};
    return c;
}

TEST(GameConfigFormat, DefaultsAreWrittenCompactInKeyOrder) {
    const auto bytes = Config::to_file_bytes(Config{});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, kDefaultFile);
}

TEST(GameConfigFormat, AFullRecordIsWrittenAndReadBack) {
    const auto bytes = Config::to_file_bytes(full_config());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(
        *bytes,
        R"({"discordRichPresence":false,"language":"en","gameFolder":"/home/ana/L2 \"Marlin\"",)"
        R"("closeOnPlay":true,"lowSpecTextures":true,"lastAccountId":"acc-1","instances":[)"
        R"({"gameAccountId":"acc-1","login":"ana","pid":4242,"createdAt":133500000000000000,"presenceReady":true},)"
        R"({"gameAccountId":"run-2","login":"","pid":7,"createdAt":1,"presenceReady":false}]})");
    const auto back = Config::deserialize(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, full_config());
}

// What a valid file may look like; every case reads back as `expected`.
TEST(GameConfigFormat, AcceptedFiles) {
    // Each expected Config changes one thing from the defaults, so a case also shows that the keys
    // missing from its text were left at their defaults.
    Config english;
    english.language = Language::en;
    Config no_presence;
    no_presence.discordRichPresence = false;
    Config folder;
    folder.settings.gameFolder = std::filesystem::path("D:/L2 ñ");
    Config one_instance;
    one_instance.instances = {{"a", "l", 1, 2, false}};

    struct Case {
        std::string file;
        Config expected;
    };
    const Case cases[] = {
        {"{}", Config{}},
        {kDefaultFile, Config{}},
        {" \t\r\n{}\r\n\t ", Config{}},
        {R"({"gameFolder":null,"lastAccountId":null})", Config{}},
        {R"({"language":{"en":null}})", english},
        {R"({"language":"en"})", english},
        {R"({"instances":[],"discordRichPresence":false})", no_presence},
        {R"({"gameFolder":"D:/L2 ñ"})", folder},
        {R"({"gameFolder":"D:/L2 \u00f1"})", folder},
        // Unknown keys, of any value and depth, are skipped.
        {R"({"theme":"dark","window":{"w":[1,2,{"x":null}]},"closeOnPlay":false,"extra":null})", Config{}},
        // Also numbers no double can hold.
        {R"({"scale":1e400,"window":{"w":[-1E+999]},"language":"en"})", english},
        {R"({"instances":[{"gameAccountId":"a","login":"l","pid":1,"createdAt":2}]})", one_instance},
        {nested(Config::kMaxDepth), Config{}},
    };
    for (const Case& c : cases) {
        // The text is cut to 80 characters because the nested case grows with kMaxDepth.
        SCOPED_TRACE(c.file.substr(0, 80));
        const auto config = Config::deserialize(c.file);
        ASSERT_TRUE(config.has_value()) << config.error().text();
        EXPECT_EQ(*config, c.expected);
    }
}

TEST(GameConfigFormat, UnknownKeysAreNotKept) {
    // The mix matters: closeOnPlay has to survive the rewrite while its unknown neighbours are
    // dropped.
    const auto config = Config::deserialize(R"({"theme":"dark","closeOnPlay":true,"zzz":[1]})");
    ASSERT_TRUE(config.has_value());
    const auto bytes = Config::to_file_bytes(*config);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->find("theme"), std::string::npos);
    EXPECT_EQ(bytes->find("zzz"), std::string::npos);
    EXPECT_NE(bytes->find(R"("closeOnPlay":true)"), std::string::npos);
}

// A text that is not UTF-8 cannot be written as JSON.
TEST(GameConfigFormat, TextThatIsNotUnicodeGivesNoBytes) {
    Config bad_folder;
    // The bytes 0xFF and 0xFE never occur in UTF-8, but a Linux path can hold them.
    bad_folder.settings.gameFolder = std::filesystem::path("/games/\xff\xfe");
    Config bad_account;
    // 0xC3 starts a two-byte character, and here the text ends before the second byte. The length
    // 4 covers the three letters and that byte.
    bad_account.settings.lastAccountId = std::string("acc\xc3", 4);
    // The whole write is refused, with no replacement character and no field left out, so one bad
    // text means no file bytes at all.
    for (const Config& config : {bad_folder, bad_account}) EXPECT_FALSE(Config::to_file_bytes(config).has_value());
}

}  // namespace
}  // namespace marlin::game
