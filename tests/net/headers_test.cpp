/*
 * Checks the header list, which matches names without regard to case and keeps repeated fields in
 * order, and the strict reading of Content-Length built on it.
 */
#include "core/net/headers.hpp"

#include <gtest/gtest.h>

#include "core/net/http_response.hpp"

namespace marlin::net {
namespace {

TEST(Headers, LookupIgnoresCaseAndKeepsEveryValueInOrder) {
    Headers h;
    h.add("Set-Cookie", "a=1");
    h.add("Content-Type", "text/plain");
    h.add("set-cookie", "b=2");
    EXPECT_EQ(h.get("SET-COOKIE"), "a=1");
    EXPECT_EQ(h.get_all("Set-cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
    EXPECT_FALSE(h.get("Set-Cookie2"));
    EXPECT_TRUE(h.get_all("X-None").empty());

    // Setting a name that occurs twice overwrites the first field and drops the second, so three
    // fields become two.
    h.set("SET-COOKIE", "c=3");
    EXPECT_EQ(h.get_all("set-cookie"), std::vector<std::string_view>{"c=3"});
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h.begin()->name, "Set-Cookie");  // replaced in place, first name kept

    EXPECT_EQ(h.remove("content-type"), 1u);
    EXPECT_EQ(h.remove("content-type"), 0u);
    h.set("X-New", "");
    // An empty value counts as present, unlike a missing name, which yields no value.
    EXPECT_EQ(h.get("x-new"), "");
    EXPECT_EQ(h.size(), 2u);
}

TEST(Response, ContentLengthOnlyWhenUnambiguousDigits) {
    struct Case {
        std::vector<const char*> values;
        std::optional<std::uint64_t> expected;
    };
    // 18446744073709551615 is the largest value that fits in 64 bits, and one more gives nothing
    // instead of wrapping to 0. Repeated fields are accepted when they agree, as with 12 and 12.
    // Signs, spaces, hex and comma lists are refused.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"0"}, 0},
        {{"1048576"}, 1048576},
        {{"18446744073709551615"}, 18446744073709551615ull},
        {{"18446744073709551616"}, std::nullopt},
        {{"12", "12"}, 12},
        {{"12", "13"}, std::nullopt},
        {{""}, std::nullopt},
        {{"+5"}, std::nullopt},
        {{"-1"}, std::nullopt},
        {{"5 "}, std::nullopt},
        {{"0x10"}, std::nullopt},
        {{"1,2"}, std::nullopt},
    };
    for (const Case& c : cases) {
        Response r;
        for (const char* v : c.values) r.headers.add("content-length", v);
        EXPECT_EQ(r.content_length(), c.expected) << (c.values.empty() ? "(none)" : c.values.front());
    }
}

}  // namespace
}  // namespace marlin::net
