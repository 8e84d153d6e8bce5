/*
 * Checks how DateTime and Instant read, compare, convert, shift and write RFC 3339 date-times.
 * Texts mostly enter through the parsed() helper, and results are compared as fields, as seconds
 * and nanoseconds since 1970 in UTC, or as canonical text. Refused texts and out-of-range results
 * are expected to come back without a value. Equality of DateTime compares fields, while
 * compare_instants compares points in time, so the choice between them matters in each test.
 */
#include "core/text/rfc3339.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace marlin::text {
namespace {

// Orders two date-times as points in time, honouring their offsets.
std::strong_ordering compare_instants(const DateTime& a, const DateTime& b) { return a.instant() <=> b.instant(); }

// A text that does not parse is recorded as a failure, and the test goes on with a default
// DateTime, so callers need not check for a missing value.
DateTime parsed(std::string_view text) {
    auto value = DateTime::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(DateTime{});
}

// The last two fields are nanoseconds and the offset in minutes. A fraction is scaled to nine
// digits, so ".5" gives 500'000'000; "+01:30" gives 90, "-05:00" gives -300 and the largest
// offset, 23:59, gives 1439. "-00:00" is stored as plain zero, the same as Z.
TEST(Rfc3339, ReadsFieldsFractionAndOffset) {
    struct Case {
        std::string_view text;
        DateTime fields;
    };
    const Case cases[] = {
        {"2024-05-06T07:08:09Z", {2024, 5, 6, 7, 8, 9, 0, 0}},
        {"2024-05-06t07:08:09z", {2024, 5, 6, 7, 8, 9, 0, 0}},
        {"2024-05-06T07:08:09.5Z", {2024, 5, 6, 7, 8, 9, 500'000'000, 0}},
        {"2024-05-06T07:08:09.250+01:30", {2024, 5, 6, 7, 8, 9, 250'000'000, 90}},
        {"2024-05-06T07:08:09.123456789-05:00", {2024, 5, 6, 7, 8, 9, 123'456'789, -300}},
        // Digits past the ninth are dropped, never rounded up into the next second.
        {"2024-05-06T07:08:09.9999999999999Z", {2024, 5, 6, 7, 8, 9, 999'999'999, 0}},
        {"2024-05-06T07:08:09.000000001Z", {2024, 5, 6, 7, 8, 9, 1, 0}},
        {"2024-05-06T07:08:09+23:59", {2024, 5, 6, 7, 8, 9, 0, 1439}},
        {"2024-05-06T07:08:09-23:59", {2024, 5, 6, 7, 8, 9, 0, -1439}},
        {"2024-05-06T07:08:09-00:00", {2024, 5, 6, 7, 8, 9, 0, 0}},
        {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0, 0, 0}},
        {"9999-12-31T23:59:59.999999999Z", {9999, 12, 31, 23, 59, 59, 999'999'999, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsed(c.text), c.fields) << c.text;
    }
}

// Fields have fixed widths, separators are exact, and nothing may stand before or after the text.
// Ranges depend on context: day 31 is refused in April. The last entry ends in a fullwidth Z,
// which looks like the letter but is a different, three-byte character.
TEST(Rfc3339, RefusesEverythingOutsideTheGrammar) {
    for (std::string_view text : {
             "",
             "2024-05-06",
             "2024-05-06T07:08Z",
             "2024-05-06T07:08:09",   // no offset
             "2024-05-06 07:08:09Z",  // space separator
             "2024-05-06_07:08:09Z",
             " 2024-05-06T07:08:09Z",
             "2024-05-06T07:08:09Z ",
             "2024-05-06T07:08:09Z\n",
             "24-05-06T07:08:09Z",
             "+2024-05-06T07:08:09Z",
             "12024-05-06T07:08:09Z",
             "2024-5-06T07:08:09Z",
             "2024-05-6T07:08:09Z",
             "2024-05-06T7:08:09Z",
             "2024/05/06T07:08:09Z",
             "2024-05-06T07.08.09Z",
             "2024-05-06T07:08:09.Z",   // fraction without digits
             "2024-05-06T07:08:09,5Z",  // comma fraction
             "2024-05-06T07:08:09+01",  // offset without minutes
             "2024-05-06T07:08:09+0100",
             "2024-05-06T07:08:09+1:00",
             "2024-05-06T07:08:09+24:00",  // offset hour out of range
             "2024-05-06T07:08:09+01:60",
             "2024-05-06T07:08:09UTC",
             "2024-05-06T07:08:09ZZ",
             "2024-00-06T07:08:09Z",
             "2024-13-06T07:08:09Z",
             "2024-05-00T07:08:09Z",
             "2024-05-32T07:08:09Z",
             "2024-04-31T07:08:09Z",
             "2024-05-06T24:00:00Z",
             "2024-05-06T07:60:09Z",
             "2024-05-06T07:08:61Z",
             "2024-05-06T07:08:60Z",  // leap second not at 23:59 UTC
             "2024-05-06T07:08:09\xEF\xBC\xBA",
         }) {
        // Escaped printing makes the trailing newline and the non-ASCII bytes visible in a failure
        // message.
        EXPECT_FALSE(DateTime::parse(text).has_value()) << testing::PrintToString(std::string(text));
    }
}

// 2100 divides by 100 but not by 400, so it has no leap day, while 2000 has one. Year 0 also
// divides by 400 and counts as a leap year.
TEST(Rfc3339, LeapDaysFollowTheGregorianRule) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"2024-02-29T12:00:00Z", true}, {"2023-02-29T12:00:00Z", false}, {"2100-02-29T12:00:00Z", false},
        {"2000-02-29T12:00:00Z", true}, {"2023-02-28T12:00:00Z", true},  {"2024-02-30T12:00:00Z", false},
        {"0000-02-29T12:00:00Z", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTime::parse(c.text).has_value(), c.valid) << c.text;
    }
}

// Second 60 is judged after the offset has been applied: 00:59:60+01:00 on 1 January is 23:59:60
// UTC on 31 December and passes. The rule looks at the calendar, not at a list of leap seconds
// that really happened, so the end of February 2024 is accepted.
TEST(Rfc3339, LeapSecondOnlyAtTheEndOfAUtcMonth) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"2016-12-31T23:59:60Z", true},      {"2015-06-30T23:59:60.5Z", true},
        {"2016-12-31T18:59:60-05:00", true},                                        // 23:59:60 UTC
        {"2017-01-01T00:59:60+01:00", true}, {"2016-12-30T23:59:60Z", false},       // not the last day of the month
        {"2016-12-31T23:58:60Z", false},     {"2016-12-31T23:59:60+01:00", false},  // 22:59:60 UTC
        {"2024-02-29T23:59:60Z", true},      {"2023-02-28T23:59:60Z", true},
        {"2024-02-28T23:59:60Z", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTime::parse(c.text).has_value(), c.valid) << c.text;
    }
    // A leap second orders after the second before it and before the next day.
    const DateTime leap = parsed("2016-12-31T23:59:60Z");
    // The leap second must sort after 23:59:59.999 although an Instant has no second 60 of its
    // own; its place is the last nanosecond before midnight.
    EXPECT_EQ(compare_instants(parsed("2016-12-31T23:59:59.999Z"), leap), std::strong_ordering::less);
    EXPECT_EQ(compare_instants(leap, parsed("2017-01-01T00:00:00Z")), std::strong_ordering::less);
    // The written form keeps second 60, so the fields hold what was read and the substitute shows
    // up just in the instant.
    EXPECT_EQ(leap.to_string(), "2016-12-31T23:59:60Z");
}

// An instant is UTC seconds plus nanoseconds that count forward from that second. Half a second
// before 1970 is therefore -1 and 500'000'000, not zero and a negative fraction. The offset is
// subtracted: 01:00 at +01:00 gives 0. In the last case, 23:59 behind UTC puts the instant 86'340
// seconds past the end of year 9999, so a valid DateTime can have an instant that from_instant
// would refuse.
TEST(Rfc3339, InstantsHonourTheOffset) {
    struct Case {
        std::string_view text;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1970-01-01T01:00:00+01:00", 0, 0},
        {"1969-12-31T19:00:00-05:00", 0, 0},
        {"1969-12-31T23:59:59.5Z", -1, 500'000'000},
        {"2000-01-01T00:00:00Z", 946'684'800, 0},
        {"2024-02-29T12:34:56.789Z", 1'709'210'096, 789'000'000},
        {"2038-01-19T03:14:08Z", 2'147'483'648, 0},
        {"0000-01-01T00:00:00Z", -62'167'219'200, 0},
        {"9999-12-31T23:59:59Z", 253'402'300'799, 0},
        {"9999-12-31T23:59:59-23:59", 253'402'300'799 + 1439 * 60, 0},
    };
    for (const Case& c : cases) {
        const Instant instant = parsed(c.text).instant();
        EXPECT_EQ(instant.seconds, c.seconds) << c.text;
        EXPECT_EQ(instant.nanoseconds, c.nanoseconds) << c.text;
    }
    EXPECT_EQ(compare_instants(parsed("2024-01-01T00:00:00+01:00"), parsed("2023-12-31T23:00:00Z")),
              std::strong_ordering::equal);
    // 00:30 at +01:00 is 23:30 UTC, half an hour after the other side, although its local clock
    // reading looks earlier.
    EXPECT_EQ(compare_instants(parsed("2024-01-01T00:30:00+01:00"), parsed("2023-12-31T23:00:00.000000001Z")),
              std::strong_ordering::greater);
    // ".1" is 100'000'000 nanoseconds and ".01" is 10'000'000. Reading the digits as plain numbers
    // would make the two equal.
    EXPECT_EQ(compare_instants(parsed("2024-01-01T00:00:00.1Z"), parsed("2024-01-01T00:00:00.01Z")),
              std::strong_ordering::greater);
    // Same instant, different fields: field equality tells them apart.
    EXPECT_NE(parsed("2024-01-01T00:00:00+01:00"), parsed("2023-12-31T23:00:00Z"));
}

// The canonical form has capital T and Z, no trailing zeros in the fraction, no fraction when it
// is zero, and Z for a zero offset. Other offsets are kept and not converted to UTC.
TEST(Rfc3339, WritesTheCanonicalForm) {
    struct Case {
        std::string_view text;
        std::string_view canonical;
    };
    const Case cases[] = {
        {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"},
        {"2024-05-06t07:08:09z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09.250Z", "2024-05-06T07:08:09.25Z"},
        {"2024-05-06T07:08:09.000Z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09.000000001Z", "2024-05-06T07:08:09.000000001Z"},
        {"2024-05-06T07:08:09.1234567891Z", "2024-05-06T07:08:09.123456789Z"},
        {"2024-05-06T07:08:09+00:00", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09-00:00", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09+05:30", "2024-05-06T07:08:09+05:30"},
        {"2024-05-06T07:08:09-23:59", "2024-05-06T07:08:09-23:59"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        const DateTime value = parsed(c.text);
        EXPECT_EQ(value.to_string(), c.canonical) << c.text;
        // Reading the canonical text back must give equal fields, so the rewriting loses nothing
        // that parse had kept.
        EXPECT_EQ(parsed(value.to_string()), value) << c.text;
    }
}

// The reverse of instant(): the result is in UTC, and each case must give back the same instant it
// was built from.
TEST(Rfc3339, BuildsUtcFromAnInstant) {
    struct Case {
        Instant instant;
        std::string_view text;
    };
    const Case cases[] = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{-1, 500'000'000}, "1969-12-31T23:59:59.5Z"},
        {{1'709'210'096, 789'000'000}, "2024-02-29T12:34:56.789Z"},
        {{253'402'300'799, 999'999'999}, "9999-12-31T23:59:59.999999999Z"},
        {{-62'167'219'200, 0}, "0000-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        const auto value = DateTime::from_instant(c.instant);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(value->to_string(), c.text);
        EXPECT_EQ(value->instant(), c.instant);
    }
    // These lie one second after the end of year 9999 and one second before the start of year 0,
    // the first values a four-digit year cannot express.
    EXPECT_FALSE(DateTime::from_instant({253'402'300'800, 0}).has_value());
    EXPECT_FALSE(DateTime::from_instant({-62'167'219'201, 0}).has_value());

    // One nanosecond before 1970 must round down to second -1 with 999'999'999 nanoseconds;
    // truncating toward zero would leave a negative fraction. The construction compiles where
    // system_clock ticks in nanoseconds, since a coarser clock would need an explicit cast.
    const auto before_epoch = std::chrono::system_clock::time_point(std::chrono::nanoseconds(-1));
    EXPECT_EQ(Instant::from_time_point(before_epoch), (Instant{-1, 999'999'999}));
    const auto later =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'709'210'096) + std::chrono::milliseconds(789));
    EXPECT_EQ(Instant::from_time_point(later), (Instant{1'709'210'096, 789'000'000}));
}

// The carry runs through the local fields while the offset stays: 23:58:30.250+02:00 on New Year's
// Eve plus 180 seconds is 00:01:30.25+02:00 the next year. Adding 366 days to 1 June 2024 lands on
// 2 June 2025, because that year's leap day has already passed and 365 days reach 1 June.
TEST(Rfc3339, AddingSecondsRollsOverKeepingFractionAndOffset) {
    struct Case {
        std::string_view start;
        std::int64_t seconds;
        std::string_view result;
    };
    const Case cases[] = {
        // The ticket window: three minutes later.
        {"2024-06-01T10:56:00Z", 180, "2024-06-01T10:59:00Z"},
        {"2024-06-01T10:57:00Z", 180, "2024-06-01T11:00:00Z"},
        {"2024-12-31T23:58:30.250+02:00", 180, "2025-01-01T00:01:30.25+02:00"},
        {"2024-02-28T23:59:00Z", 180, "2024-02-29T00:02:00Z"},
        {"2023-02-28T23:59:00Z", 180, "2023-03-01T00:02:00Z"},
        {"2100-02-28T23:58:00Z", 180, "2100-03-01T00:01:00Z"},
        {"2000-02-28T23:58:00Z", 180, "2000-02-29T00:01:00Z"},
        {"2024-04-30T23:57:59.999999999-05:00", 180, "2024-05-01T00:00:59.999999999-05:00"},
        {"2024-06-01T10:00:00Z", -180, "2024-06-01T09:57:00Z"},
        {"2025-01-01T00:01:00Z", -180, "2024-12-31T23:58:00Z"},
        {"2024-06-01T10:00:00Z", 0, "2024-06-01T10:00:00Z"},
        {"2024-06-01T10:00:00Z", 86'400 * 366, "2025-06-02T10:00:00Z"},
        {"9999-12-31T23:56:59Z", 180, "9999-12-31T23:59:59Z"},
        // A leap second moves from its stand-in, the last nanosecond of its minute.
        {"2016-12-31T23:59:60Z", 180, "2017-01-01T00:02:59.999999999Z"},
    };
    for (const Case& c : cases) {
        const auto result = parsed(c.start).plus_seconds(c.seconds);
        ASSERT_TRUE(result.has_value()) << c.start;
        EXPECT_EQ(result->to_string(), c.result) << c.start;
    }
}

// The limit applies to the local year as written. The second case starts in the last local second
// of 9999, so one more second fails; the third goes one second below year 0. INT64_MAX would
// overflow if simply added to the positive epoch seconds of 2024, so the extremes check that such
// a sum is refused and does not wrap round into a valid date.
TEST(Rfc3339, AddingPastTheYearRangeFails) {
    for (const auto& [start, seconds] : {std::pair<std::string_view, std::int64_t>{"9999-12-31T23:58:00Z", 180},
                                         {"9999-12-31T23:59:59.5-23:59", 1},
                                         {"0000-01-01T00:01:00Z", -61},
                                         {"2024-01-01T00:00:00Z", INT64_MAX},
                                         {"2024-01-01T00:00:00Z", INT64_MIN}}) {
        const auto result = parsed(start).plus_seconds(seconds);
        ASSERT_FALSE(result.has_value()) << start;
        // The message is compared word for word, so rewording it in the library breaks this test.
        EXPECT_EQ(result.error().message, "resulting value is out of range");
    }
}

}  // namespace
}  // namespace marlin::text
