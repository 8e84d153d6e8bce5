/*
 * Checks how version text is read, written back and ordered. A shared helper parses text expected
 * to be well formed, and the tests then look at the fields, the printed form or the order of the
 * result. Text that must be refused goes straight to the parser, because there the empty result is
 * what counts. Precedence and plain equality are tested apart, since they disagree on build
 * identifiers.
 */
#include "core/text/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace marlin::text {
namespace {

// For text that must parse. A failure is recorded with the text but does not stop the test: the
// caller goes on with a default-constructed version, so a later mismatch may only be a result of
// this one.
SemanticVersion version(std::string_view text) {
    auto parsed = SemanticVersion::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, ReadsTheGrammarAndWritesItBack) {
    for (std::string_view text : {
             "0.1.22",
             "0.0.0",
             "1.0.0-alpha",
             "1.0.0-alpha.1",
             "1.0.0-0.3.7",
             "1.0.0-x.7.z.92",
             "1.0.0-x-y-z.--",
             "1.0.0-alpha+001",
             "1.0.0+20130313144700",
             "1.0.0-beta+exp.sha.5114f85",
             "1.0.0+21AF26D3----117B344092BD",
             "0.1.23-beta.1",
             "18446744073709551615.0.0",
             "1.0.0-99999999999999999999999",
         }) {
        // The round trip must be exact. The core numbers reach 2^64 - 1, while a pre-release
        // number may be longer still and must come back digit for digit.
        EXPECT_EQ(version(text).to_string(), text);
    }
    const SemanticVersion v = version("1.2.3-rc.1+build.7");
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 2u);
    EXPECT_EQ(v.patch, 3u);
    // Identifiers are split at the dots and kept as text, so the numeric "1" is a string here,
    // unlike the three core numbers.
    EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v.build, (std::vector<std::string>{"build", "7"}));
}

TEST(SemanticVersion, RefusesAnythingElse) {
    // 18446744073709551616 is 2^64, one more than the largest accepted core number. It has to be
    // refused, not wrapped round to 0.
    for (std::string_view text : {
             "",
             "1",
             "1.2",
             "1.2.3.4",
             "v1.2.3",  // the "v" is the caller's to drop
             " 1.2.3",
             "1.2.3 ",
             "01.2.3",
             "1.02.3",
             "1.2.03",
             "1..3",
             "-1.2.3",
             "1.2.-3",
             "a.b.c",
             "1.2.3-",
             "1.2.3+",
             "1.2.3-+b",
             "1.2.3-01",
             "1.2.3-alpha.01",
             "1.2.3-a..b",
             "1.2.3-a.",
             "1.2.3-a_b",
             "1.2.3-\xC3\xA9",
             "1.2.3+a+b",
             "1.2.3+a..b",
             "18446744073709551616.0.0",
             "1.2.3\n",
         }) {
        EXPECT_FALSE(SemanticVersion::parse(text).has_value()) << testing::PrintToString(std::string(text));
    }
    // Leading zeros are fine in build identifiers.
    EXPECT_TRUE(SemanticVersion::parse("1.2.3+001.0a").has_value());
}

TEST(SemanticVersion, PrecedenceFollowsSemVer) {
    // Must stay strictly ascending, because the expected results come from the positions alone. A
    // new entry goes in its place, and two entries of equal precedence would fail.
    const std::vector<std::string_view> ascending = {
        "0.1.21",
        "0.1.22",
        "0.1.23-beta.1",
        "0.1.23",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1.0",
        "2.0.0",
        "10.0.0",
        "18446744073709551615.0.0",
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            // Every pair is compared in both directions and with itself. "1.0.0-beta.2" at 8 and
            // "1.0.0-beta.11" at 9 must give less, where comparing the identifiers as text would
            // put "11" first.
            EXPECT_EQ(compare_precedence(version(ascending[i]), version(ascending[j])), i <=> j)
                << ascending[i] << " vs " << ascending[j];
        }
    }
}

TEST(SemanticVersion, NumericIdentifiersCompareAsNumbersOfAnySize) {
    EXPECT_EQ(compare_precedence(version("1.0.0-10"), version("1.0.0-9")), std::strong_ordering::greater);
    EXPECT_EQ(compare_precedence(version("1.0.0-99999999999999999999999"), version("1.0.0-18446744073709551615")),
              std::strong_ordering::greater);
    // A numeric identifier ranks below an alphanumeric one. "1a" on the next line is not numeric,
    // so it is compared by character.
    EXPECT_EQ(compare_precedence(version("1.0.0-1"), version("1.0.0-a")), std::strong_ordering::less);
    EXPECT_EQ(compare_precedence(version("1.0.0-1a"), version("1.0.0-a")), std::strong_ordering::less);  // ASCII
    EXPECT_EQ(compare_precedence(version("1.0.0-B"), version("1.0.0-a")), std::strong_ordering::less);
}

TEST(SemanticVersion, BuildIdentifiersIgnoredByPrecedenceOnly) {
    const SemanticVersion a = version("1.0.0+build.1");
    const SemanticVersion b = version("1.0.0+build.2");
    EXPECT_EQ(compare_precedence(a, b), std::strong_ordering::equal);
    EXPECT_EQ(compare_precedence(a, version("1.0.0")), std::strong_ordering::equal);
    // Equal precedence does not mean equal versions: operator== also looks at the build
    // identifiers.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, version("1.0.0+build.1"));
}

TEST(SemanticVersion, LeadingVCharactersAreDroppedBeforeReading) {
    struct Case {
        std::string_view text;
        std::string_view rest;
    };
    for (const Case& c : {
             Case{"v0.2.0", "0.2.0"},
             Case{"vvv1.0.0-rc.1", "1.0.0-rc.1"},
             Case{"0.1.22", "0.1.22"},
             Case{"v", ""},
             Case{"", ""},
             Case{"V1.0.0", "V1.0.0"},    // only the lower-case letter
             Case{" v1.0.0", " v1.0.0"},  // nothing before it is skipped
             Case{"1.0.0-v", "1.0.0-v"},
         }) {
        // The result is not checked as a version: "v" leaves an empty text, which the parser then
        // refuses.
        EXPECT_EQ(drop_leading_v(c.text), c.rest) << c.text;
    }
}

}  // namespace
}  // namespace marlin::text
