/*
 * Compares written JSON with exact expected text, so a change in escaping, number format or member
 * order fails here. Strings, floats and records are also read back to show that nothing was lost.
 * The first tests drive a Writer that appends to a string owned by the caller, while the later
 * ones go through to_bytes for records and parsed values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "tests/json/sample_records.hpp"

namespace marlin::json::testing {
namespace {

using namespace std::string_literals;

// The temporary Writer is gone by the end of its statement, so out must be complete by then
// without any closing call.
std::string written_string(std::string_view s) {
    std::string out;
    Writer(out).string(s);
    return out;
}

std::string written_number(double d) {
    std::string out;
    Writer(out).number(d);
    return out;
}

TEST(JsonWriter, StringEscaping) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The s suffix keeps the embedded zero: as a plain literal, "a\0b" would become a std::string
    // holding just "a". Quotes, backslashes and control characters below 0x20 are escaped, while
    // 0x7f, the slash and non-ASCII text pass through unchanged.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s", R"("q\"b\\s")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"\x01\x1f"s, R"("\u0001\u001f")"},
        {"a\0b"s, R"("a\u0000b")"},
        {"\x7f", "\"\x7f\""},
        {"/path/é", "\"/path/é\""},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},  // U+2028/2029 as they are
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written_string(c.in), c.out);
        // And every escape reads back to the same text.
        auto back = read<std::string>(c.out);
        ASSERT_TRUE(back) << c.out;
        EXPECT_EQ(*back, c.in);
    }
}

TEST(JsonWriter, FloatsShortestAndAlwaysFloats) {
    struct Case {
        double in;
        const char* out;
    };
    // Plain notation holds up to 1e15 and down to 0.00001 here, while 1e16 and 1.5e-7 take an
    // exponent. Near 1234567890123456.7 doubles lie 0.25 apart, so .75 is what is stored, and .8
    // is enough to read back the same value.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100.0, "100.0"},
        {99.9, "99.9"},
        {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {1e21, "1e21"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {1.5e-7, "1.5e-7"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written_number(c.in), c.out);
        auto doc = Document::parse(c.out);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->root().kind(), Kind::floating) << c.out;
        EXPECT_EQ(*doc->root().get_double(), c.in) << c.out;
        // Needed beside the equality check because -0.0 == 0.0 holds, so a lost minus sign would
        // go unnoticed.
        EXPECT_EQ(std::signbit(*doc->root().get_double()), std::signbit(c.in)) << c.out;
    }
    // JSON has no spelling for these values, so null is written and they stay out of the read-back
    // loop above.
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(written_number(bad), "null");
    }
}

TEST(JsonWriter, IntegersExact) {
    std::string out;
    Writer w(out);
    // Covers the limits of both 64-bit types. The 8-bit arguments must come out as numbers,
    // although their types are character types underneath.
    w.begin_array()
        .integer(std::numeric_limits<std::uint64_t>::max())
        .integer(std::numeric_limits<std::int64_t>::min())
        .integer(std::int8_t{-128})
        .integer(std::uint8_t{255})
        .integer(0)
        .end_array();
    EXPECT_EQ(out, "[18446744073709551615,-9223372036854775808,-128,255,0]");
}

TEST(JsonWriter, CommasAndColonsAtEveryLevel) {
    SecretString out;  // bodies with secrets go to a wiping string
    Writer w(out);
    // The caller never supplies punctuation. A comma goes before every item but the first in its
    // container, and none follows a key; closing a nested container must restore the outer state,
    // which is why the last [] in "a" gets its comma. An empty optional passed to field gives null
    // and keeps its key.
    w.begin_object()
        .key("a")
        .begin_array()
        .integer(1)
        .begin_object()
        .key("b")
        .begin_array()
        .end_array()
        .end_object()
        .begin_array()
        .end_array()
        .end_array()
        .key("c")
        .begin_object()
        .end_object()
        .field("d", std::optional<int>())
        .field("e", std::vector<bool>{true, false})
        .end_object();
    EXPECT_EQ(std::string_view(out), R"({"a":[1,{"b":[]},[]],"c":{},"d":null,"e":[true,false]})");
}

TEST(JsonWriter, RecordsFromTheirDescriptions) {
    Hero h;
    h.id = -3;
    h.name = "Ñandú";
    h.level = 80;
    EXPECT_EQ(to_bytes(h), R"({"id":-3,"name":"Ñandú","level":80,"online":false,"clanId":null,"lastConnection":null})");
    h.clanId = 9;
    // The text read here still has lastConnection as null, so this also shows that null is
    // accepted for an optional member.
    EXPECT_EQ(read<Hero>(to_bytes(h))->clanId, 9u);

    Settings s;
    s.language = Language::en;
    s.flags.folder = "C:\\Juegos";
    s.percent = 100.0;
    s.files["b"] = Stamp{1, 2};
    s.files["a"] = Stamp{3, 4};
    const std::string text = to_bytes(s);
    EXPECT_EQ(text, R"({"presence":true,"language":"en","folder":"C:\\Juegos","closeOnPlay":false,"percent":100.0,)"
                    R"("files":{"a":{"size":3,"modified":4},"b":{"size":1,"modified":2}}})");
    auto back = read<Settings>(text);
    ASSERT_TRUE(back) << back.error().text();
    // Settings has no equality operator, so the second text stands in for comparing the members.
    EXPECT_EQ(to_bytes(*back), text);
}

TEST(JsonWriter, ValuesCompactInTheirOrder) {
    auto v = parse_value(" { \"z\" : [ 1 , 2.0 , \"\\u0041\" ] , \"a\" : { } , \"n\" : null } ");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_bytes(*v), R"({"z":[1,2.0,"A"],"a":{},"n":null})");
}

}  // namespace
}  // namespace marlin::json::testing
