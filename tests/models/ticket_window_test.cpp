/*
 * Checks that the end of a ticket window lies three minutes after its start, keeps the offset and
 * any fraction of a second, and is an error beyond the year 9999.
 */
#include "core/models/ticket_window.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace marlin::models {
namespace {

// A text that does not parse is recorded as a failure, and the test goes on with a default
// DateTime.
text::DateTime at(std::string_view text) {
    auto value = text::DateTime::parse(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(text::DateTime{});
}

TEST(TicketWindowEnd, ThreeMinutesLaterInTheSameOffset) {
    struct Case {
        std::string_view now;
        std::string_view end;
    };
    const Case cases[] = {
        {"2023-12-31T23:58:30.250+05:30", "2024-01-01T00:01:30.250+05:30"},
        {"2024-05-06T10:56:00Z", "2024-05-06T10:59:00Z"},
        {"2024-05-06T10:57:00Z", "2024-05-06T11:00:00Z"},
        {"2024-05-06T10:59:59.999999999-03:00", "2024-05-06T11:02:59.999999999-03:00"},
        {"2024-02-28T23:58:00Z", "2024-02-29T00:01:00Z"},
        {"2023-02-28T23:58:00Z", "2023-03-01T00:01:00Z"},
        {"2024-04-30T23:57:00-08:00", "2024-05-01T00:00:00-08:00"},
        {"9999-12-31T23:56:59.5Z", "9999-12-31T23:59:59.5Z"},
    };
    for (const Case& c : cases) {
        auto end = ticket_window_end(at(c.now));
        ASSERT_TRUE(end) << c.now;
        EXPECT_EQ(*end, at(c.end)) << c.now << " gave " << end->to_string();
    }
}

TEST(TicketWindowEnd, PastTheYear9999IsAnError) {
    // The second time is 22:57 in UTC, yet it fails as well: three minutes later its local date is
    // in the year 10000, so the limit applies to local time.
    for (std::string_view now : {"9999-12-31T23:59:00Z", "9999-12-31T23:57:00+01:00"}) {
        auto end = ticket_window_end(at(now));
        ASSERT_FALSE(end) << now;
        EXPECT_EQ(end.error().message, "resulting value is out of range");
    }
}

}  // namespace
}  // namespace marlin::models
