/*
 * Checks that a SecretText is read from a JSON string and from no other JSON value tried here, and
 * that it is written back with its escapes.
 */
#include "core/models/secret_text_json.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "core/json/json.hpp"

namespace marlin::models {
namespace {

TEST(SecretTextJson, ReadsAJsonStringOnly) {
    auto s = json::read<SecretText>(R"("a\"b\u00e9\ud83d\ude00")");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "a\"b\xC3\xA9\xF0\x9F\x98\x80");
    auto empty = json::read<SecretText>(R"("")");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // The last document is a string, but \x is not a JSON escape, so it must fail too.
    for (std::string_view doc : {"null", "5", "true", "[\"a\"]", "{\"a\":\"b\"}", "\"a\\x\""}) {
        EXPECT_FALSE(json::read<SecretText>(doc)) << doc;
    }
}

TEST(SecretTextJson, WritesAJsonString) {
    SecretString out;
    json::Writer(out).write(SecretText("t\"o\nk"));
    EXPECT_EQ(std::string_view(out.data(), out.size()), R"("t\"o\nk")");
}

}  // namespace
}  // namespace marlin::models
