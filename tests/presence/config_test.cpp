/*
 * Checks the presence configuration: reading it from JSON, writing the built-in text, and parsing
 * the application id. Reading is strict about the shape but not about the id's content, which
 * parse_application_id judges separately.
 */
#include "core/presence/config.hpp"

#include <gtest/gtest.h>

#include <string>

namespace marlin::presence {
namespace {

TEST(PresenceConfig, ReadsTheThreeKeys) {
    const auto config = Config::deserialize(
        R"({"applicationId":"1180000000000000001","largeImage":"l2_marlin","playUrl":"https://l2marlin.example/"})");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->applicationId, "1180000000000000001");
    EXPECT_EQ(config->largeImage, "l2_marlin");
    EXPECT_EQ(config->playUrl, "https://l2marlin.example/");
}

TEST(PresenceConfig, RefusesAnythingButExactlyThreeTexts) {
    // Besides missing and extra keys, a repeated key is refused instead of letting one of its
    // values win, and so is text after the closing brace. An array of the three texts does not
    // count as the object.
    const char* const cases[] = {
        R"({"applicationId":"42","largeImage":"l2_marlin"})",
        R"({"applicationId":"42","largeImage":"l2_marlin","playUrl":"https://a.example/","extra":1})",
        R"({"applicationId":"42","applicationId":"43","largeImage":"l2_marlin","playUrl":"https://a.example/"})",
        R"({"applicationId":42,"largeImage":"l2_marlin","playUrl":"https://a.example/"})",
        R"({"applicationId":"42","largeImage":null,"playUrl":"https://a.example/"})",
        R"(["42","l2_marlin","https://a.example/"])",
        R"({"applicationId":"42","largeImage":"l2_marlin","playUrl":"https://a.example/"} x)",
        "",
    };
    for (const char* text : cases) EXPECT_FALSE(Config::deserialize(text).has_value()) << text;
}

TEST(PresenceConfig, ApplicationIdInDiscordsOwnForm) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // The id is an unsigned 64-bit number: 18446744073709551615 is the largest, and one more must
    // fail instead of wrapping round to 0, a value that is refused as well.
    const Case cases[] = {
        {"42", true},
        {"18446744073709551615", true},
        {"18446744073709551616", false},
        {"0", false},
        {"", false},
        {"+", false},
        {"12a", false},
        {" 42", false},
        {"-1", false},
        // A sign or a leading zero passes a loose number check but names no
        // application that Discord knows.
        {"+42", false},
        {"042", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_application_id(c.text).has_value(), c.accepted) << c.text;
        // The configuration itself reads whatever its id holds.
        const std::string text = builtin_config_text(c.text, "https://l2marlin.example/");
        // Holds even for ids such as "" and "12a", so a successful read says nothing about whether
        // the id can be used.
        EXPECT_TRUE(Config::deserialize(text).has_value()) << text;
    }
    // Checks the value too, since the table sees only whether an id was accepted.
    EXPECT_EQ(parse_application_id("18446744073709551615"), 18446744073709551615ULL);
}

TEST(PresenceConfig, BuiltInTextCarriesTheSettingsEscaped) {
    // The quote inside the URL must come out as \" or it would end the JSON string early. The
    // image name is not passed in; the function supplies it.
    EXPECT_EQ(builtin_config_text("42", "https://l2marlin.example/\"x"),
              R"({"applicationId":"42","largeImage":"l2_marlin","playUrl":"https://l2marlin.example/\"x"})");
}

}  // namespace
}  // namespace marlin::presence
