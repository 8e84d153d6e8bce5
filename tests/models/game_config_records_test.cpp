/*
 * Checks the JSON forms of the records that make up the configuration and the launcher's answers:
 * Language, GameSettings, LauncherInfo and Instance. Language has three ways in, and they must
 * agree on each text. Instances are read as a list that succeeds or fails as a whole, with integer
 * limits tested on both sides. The write tests compare exact bytes, so key order, null for absent
 * values and escapes are all fixed here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/models/game_instance.hpp"
#include "core/models/game_settings.hpp"
#include "core/models/language.hpp"
#include "core/models/launcher_info.hpp"

namespace marlin::models {
namespace {

// The same JSON, read inside a document and as a command argument.
TEST(GameConfigLanguage, ReadsTheTwoNamesAndTheirObjectForm) {
    struct Case {
        const char* json;
        std::optional<Language::Value> expected;
    };
    // A name must match exactly, case and spaces included. The object form must have exactly one
    // key, a known name, with the value null; an empty object, two keys or any other value is
    // refused.
    const Case cases[] = {
        {R"("es")", Language::es},        {R"("en")", Language::en},      {R"({"en":null})", Language::en},
        {R"({"es":null})", Language::es}, {R"("ES")", std::nullopt},      {R"("En")", std::nullopt},
        {R"("fr")", std::nullopt},        {R"("")", std::nullopt},        {R"("en ")", std::nullopt},
        {R"({"en":1})", std::nullopt},    {R"({"en":{}})", std::nullopt}, {R"({"en":null,"es":null})", std::nullopt},
        {R"({"fr":null})", std::nullopt}, {R"({})", std::nullopt},        {R"(["en"])", std::nullopt},
        {R"(null)", std::nullopt},        {R"(1)", std::nullopt},         {R"(true)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // One text goes three ways: straight from the document, from a parsed value, and from a
        // pointer to that value as a command argument.
        const auto in_document = json::read<Language>(c.json);
        auto value = json::parse_value(c.json);
        // Every case, refused ones too, must be well-formed JSON. Otherwise a refusal could come
        // from the parser and say nothing about Language.
        ASSERT_TRUE(value.has_value());
        const auto from_value = Language::from_json_value(*value);
        const auto from_argument = Language::from_command_arg(&*value);
        // All three results are asserted before any is dereferenced.
        if (c.expected) {
            ASSERT_TRUE(in_document.has_value());
            ASSERT_TRUE(from_value.has_value());
            ASSERT_TRUE(from_argument.has_value());
            EXPECT_EQ(*in_document, *c.expected);
            EXPECT_EQ(*from_value, *c.expected);
            EXPECT_EQ(*from_argument, *c.expected);
        } else {
            EXPECT_FALSE(in_document.has_value());
            EXPECT_FALSE(from_value.has_value());
            EXPECT_FALSE(from_argument.has_value());
        }
    }
}

// A null pointer is refused just as a JSON null is, so a missing argument does not silently become
// the default language es.
TEST(GameConfigLanguage, AMissingArgumentIsRefused) { EXPECT_FALSE(Language::from_command_arg(nullptr).has_value()); }

TEST(GameConfigLanguage, WritesTheBareQuotedName) {
    EXPECT_EQ(Language(Language::es).to_json_bytes(), R"("es")");
    EXPECT_EQ(Language(Language::en).to_json_bytes(), R"("en")");
    // A default Language is es, which matches the default configuration file.
    EXPECT_EQ(Language().to_json_bytes(), R"("es")");
}

TEST(GameConfigSettings, WritesFourKeysInOrder) {
    // Absent values are written as null and not left out, so a reader finds all four keys every
    // time.
    EXPECT_EQ(json::to_bytes(GameSettings{}),
              R"({"gameFolder":null,"closeOnPlay":false,"lowSpecTextures":false,"lastAccountId":null})");

    GameSettings s;
    s.gameFolder = std::filesystem::path("/home/ana/Juegos/L2 \"Marlin\"\\ñ");
    s.closeOnPlay = true;
    s.lowSpecTextures = true;
    s.lastAccountId = "acc-7\n";
    EXPECT_EQ(json::to_bytes(s),
              R"({"gameFolder":"/home/ana/Juegos/L2 \"Marlin\"\\ñ","closeOnPlay":true,"lowSpecTextures":true,)"
              R"("lastAccountId":"acc-7\n"})");
}

TEST(GameConfigLauncherInfo, WritesFiveKeysInOrder) {
    LauncherInfo info;
    info.discordRichPresence = false;
    info.version = "0.1.22";
    info.startWithWindows = true;
    info.language = Language::en;
    info.configurationRecovered = true;
    EXPECT_EQ(info.to_json_bytes(),
              R"({"discordRichPresence":false,"version":"0.1.22","startWithWindows":true,"language":"en",)"
              R"("configurationRecovered":true})");

    // The values go by position, so this line depends on the order of the members. Each flag and
    // the language are the opposite of the first record, so a value written as a constant would
    // fail one of the two checks.
    info = LauncherInfo{true, "0.1.22", false, Language::es, false};
    EXPECT_EQ(info.to_json_bytes(),
              R"({"discordRichPresence":true,"version":"0.1.22","startWithWindows":false,"language":"es",)"
              R"("configurationRecovered":false})");
}

// Parses the text and hands its root to Instance::read_list, passing a parse error on in the same
// result type. The document is destroyed on return, so the instances must not refer to its text.
json::Expected<std::vector<Instance>> read_list(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc) return std::unexpected(doc.error());
    return Instance::read_list(doc->root());
}

TEST(GameConfigInstance, ReadsTheListWithinItsRanges) {
    constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* json;
        std::optional<std::vector<Instance>> expected;
    };
    // pid takes 0 to 4294967295 and createdAt 0 to 18446744073709551615; the next integer and -1
    // are refused for both. presenceReady may be missing, also as the fifth value of an array, but
    // it may not be null. A number with a fraction or an exponent is refused even when it is
    // whole, as 1.0 and 1e2 are.
    const Case cases[] = {
        {R"([])", std::vector<Instance>{}},
        // presenceReady defaults to false; unknown keys are skipped.
        {R"([{"gameAccountId":"a1","login":"ana","pid":4242,"createdAt":133000000000000000,"extra":[1,{}]}])",
         std::vector<Instance>{{"a1", "ana", 4242, 133000000000000000u, false}}},
        {R"([{"presenceReady":true,"createdAt":18446744073709551615,"pid":4294967295,"login":"","gameAccountId":"b"},)"
         R"({"gameAccountId":"c","login":"l","pid":0,"createdAt":0,"presenceReady":false}])",
         std::vector<Instance>{{"b", "", 4294967295u, kMaxU64, true}, {"c", "l", 0, 0, false}}},
        // Like every record but the file's own, an array of the values in order.
        {R"([["d","l",1,2]])", std::vector<Instance>{{"d", "l", 1, 2, false}}},
        {R"([{"gameAccountId":"a","login":"l","createdAt":1}])", std::nullopt},
        {R"([{"gameAccountId":"a","pid":1,"createdAt":1}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":4294967296,"createdAt":1}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":-1,"createdAt":1}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":1.0,"createdAt":1}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":1e2,"createdAt":1}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":1,"createdAt":1e400}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":"1","createdAt":1}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":1,"createdAt":18446744073709551616}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":1,"createdAt":-1}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":1,"createdAt":1,"presenceReady":null}])", std::nullopt},
        {R"([{"gameAccountId":"a","login":"l","pid":1,"createdAt":1,"pid":2}])", std::nullopt},
        {R"([{"gameAccountId":null,"login":"l","pid":1,"createdAt":1}])", std::nullopt},
        // One bad element fails the whole list.
        {R"([{"gameAccountId":"a","login":"l","pid":1,"createdAt":1},{"gameAccountId":"b"}])", std::nullopt},
        {R"([null])", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto list = read_list(c.json);
        // An empty optional marks a text that must be refused, which differs from an empty vector:
        // the text [] is a valid list with no elements.
        if (c.expected) {
            ASSERT_TRUE(list.has_value()) << list.error().text();
            EXPECT_EQ(*list, *c.expected);
        } else {
            EXPECT_FALSE(list.has_value());
        }
    }
}

TEST(GameConfigInstance, WritesFiveKeysInOrder) {
    // Both integers are at their upper limits, so a narrower or signed type on the way out would
    // change the digits.
    const Instance i{"a1", "ana \"x\"", 4294967295u, std::numeric_limits<std::uint64_t>::max(), true};
    EXPECT_EQ(json::to_bytes(i),
              R"({"gameAccountId":"a1","login":"ana \"x\"","pid":4294967295,"createdAt":18446744073709551615,)"
              R"("presenceReady":true})");
}

}  // namespace
}  // namespace marlin::models
