/*
 * Builds values by parsing text or with set and push_back, then checks them through lookup,
 * equality and the exact bytes they write. Repeated keys, number kinds and replacement are covered
 * first, then conversion to a Document and back, very deep nesting, and wiping. Each test makes
 * its own values, so their order does not matter. The last one looks at string buffers directly,
 * which ties it to how wipe treats storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "tests/json/sample_records.hpp"

namespace marlin::json {
namespace {

// Lists the keys in stored order with a comma after each, so two members give "a,b," and an empty
// object gives an empty string. The value must be an object, since the result of get_object is
// dereferenced unchecked.
std::string keys_of(const Value& v) {
    std::string out;
    for (const auto& m : *v.get_object()) {
        out += std::string_view(m.key);
        out += ',';
    }
    return out;
}

// The later value replaces the earlier one whole, even when its type differs: the object under "b"
// becomes the array [2], with nothing merged.
TEST(JsonValue, RepeatedKeyKeepsLastValueAtFirstPosition) {
    auto v = parse_value(R"({"a":1,"b":{"x":[1]},"a":"last","b":[2]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(keys_of(*v), "a,b,");
    EXPECT_EQ(std::string_view(*v->find("a")->get_string()), "last");
    EXPECT_EQ(to_bytes(*v), R"({"a":"last","b":[2]})");
}

// Large objects take the indexed path while they are built.
TEST(JsonValue, RepeatedKeysInALargeObject) {
    std::string doc = "{";
    for (int i = 0; i < 100; ++i) doc += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats the 50 even keys with negated numbers, so k2 ends as -2 while k3 stays 3. k0 then
    // comes a third time as "end", leaving 100 members in their first order.
    for (int i = 0; i < 100; i += 2) doc += "\"k" + std::to_string(i) + "\":" + std::to_string(-i) + ",";
    doc += "\"k0\":\"end\"}";
    auto v = parse_value(doc);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 100u);
    EXPECT_EQ(std::string_view((*v->get_object())[0].key), "k0");
    EXPECT_EQ(std::string_view(*v->find("k0")->get_string()), "end");
    EXPECT_EQ(v->find("k2")->get_int64(), -2);
    EXPECT_EQ(v->find("k3")->get_uint64(), 3u);
    EXPECT_EQ(std::string_view((*v->get_object())[99].key), "k99");
}

// An integer too large for 64 bits becomes a float, as 18446744073709551616 does, while one less
// still fits unsigned. A fraction or exponent also makes a float, so 1e3 is written as 1000.0, and
// -0 is an integer that loses its sign.
TEST(JsonValue, NumbersKeepTheirKind) {
    auto v = parse_value(R"([18446744073709551615,-9223372036854775808,-0,5.0,18446744073709551616,1e3])");
    ASSERT_TRUE(v);
    const auto& a = *v->get_array();
    EXPECT_EQ(a[0].get_uint64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(a[0].get_int64());
    EXPECT_EQ(a[1].get_int64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(a[2].get_uint64(), 0u);
    EXPECT_TRUE(a[3].is_float());
    EXPECT_TRUE(a[4].is_float());
    EXPECT_FALSE(a[4].get_uint64());
    EXPECT_EQ(a[5].get_double(), 1000.0);
    EXPECT_EQ(Value(5), Value(std::uint8_t{5}));
    // Kind is part of equality: integer 5 differs from float 5.0, though the width of the integer
    // type does not matter.
    EXPECT_NE(Value(5), Value(5.0));
    EXPECT_EQ(to_bytes(*v), "[18446744073709551615,-9223372036854775808,0,5.0,1.8446744073709552e19,1000.0]");
}

TEST(JsonValue, BuildingSetReplacesInPlaceAndMoveFromOwnChild) {
    Value v;
    v.set("a", Value(1));
    v.set("b", Value("x"));
    v.set("a", Value(true));
    EXPECT_EQ(to_bytes(v), R"({"a":true,"b":"x"})");

    Value list;
    list.push_back(Value::array()).push_back(Value("inner"));
    list.push_back(Value(nullptr));
    EXPECT_EQ(to_bytes(list), R"([["inner"],null])");
    // The source lives inside the array being overwritten, so the assignment must take the child
    // out before it releases the old contents.
    list = std::move((*list.get_array())[0]);
    EXPECT_EQ(to_bytes(list), R"(["inner"])");
}

TEST(JsonValue, DocumentRoundTripsAValue) {
    auto v = parse_value(R"({"s":"t\u00e9","n":[1,-2,2.5,true,false,null],"o":{"":{}}})");
    ASSERT_TRUE(v);
    Value back = Document::from_value(*v).root().to_value();
    EXPECT_EQ(back, *v);
    EXPECT_EQ(v->clone(), *v);
    Value other = v->clone();
    // Changes a nested member of the clone only. If the clone shared children with the original,
    // the two would still compare equal.
    other.find("o")->set("", Value(1));
    EXPECT_NE(other, *v);
}

// A million levels: parsed, written, compared, copied and dropped without
// recursion (a recursive destructor alone would overflow the stack).
TEST(JsonValue, DeepValuesNeverRecurse) {
    const std::size_t depth = 1 << 20;
    const std::string doc = std::string(depth, '[') + std::string(depth, ']');
    {
        auto v = parse_value(doc);
        ASSERT_TRUE(v);
        EXPECT_EQ(to_bytes(*v), doc);
    }
    auto v = parse_value(std::string(depth / 8, '[') + std::string(depth / 8, ']'));
    ASSERT_TRUE(v);
    Value copy = v->clone();
    EXPECT_EQ(copy, *v);
    EXPECT_EQ(Document::from_value(copy).root().to_value(), *v);

    // An unknown member of any depth in a value is skipped by record reads too.
    Value answer;
    answer.set("email", Value("a"));
    // Placed between the two required members, so the reader must get past 131072 nested arrays
    // before it finds coins.
    answer.set("junk", std::move(copy));
    answer.set("coins", Value("0"));
    auto profile = read<testing::Profile>(answer);
    ASSERT_TRUE(profile) << profile.error().text();
    EXPECT_EQ(profile->coins, "0");
    answer.wipe();
}

TEST(JsonValue, WipeZerosEveryStringAndKey) {
    auto v =
        parse_value(R"({"refreshToken-key-that-is-long":[{"accessToken":"secret-token-value-longer-than-inline"}]})");
    ASSERT_TRUE(v);
    // These references and the pointers below are taken before wipe and used after it, which works
    // only because wipe keeps the members and their buffers in place. Both strings are long enough
    // to need heap storage.
    Value::Member& outer = (*v->get_object())[0];
    Value::Member& inner = (*(*outer.value.get_array())[0].get_object())[0];
    const SecretString& key = outer.key;
    const SecretString& token = *inner.value.get_string();
    const char* key_storage = key.data();
    const std::size_t key_capacity = key.capacity();
    const char* token_storage = token.data();
    const std::size_t token_capacity = token.capacity();

    v->wipe();
    EXPECT_TRUE(key.empty());
    EXPECT_TRUE(token.empty());
    // Scans the full capacity, not just the former length, so leftovers beyond the end of the text
    // would be found as well.
    EXPECT_TRUE(std::all_of(key_storage, key_storage + key_capacity, [](char c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(token_storage, token_storage + token_capacity, [](char c) { return c == 0; }));
    EXPECT_EQ(v->size(), 1u);  // the structure stays
}

}  // namespace
}  // namespace marlin::json
