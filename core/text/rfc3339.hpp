// RFC 3339 date-times: strict reading, instants, arithmetic and writing.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/error.hpp"

namespace marlin::text {

// A point in time as seconds and nanoseconds since 1970-01-01T00:00:00Z,
// leap seconds not counted (the system clock's scale).
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0..999'999'999

    static Instant from_time_point(std::chrono::system_clock::time_point time) noexcept;

    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// A date-time as written: the local date and time, the fraction of a second
// and the UTC offset. Equality compares the fields; use `instant()` to
// compare points in time.
struct DateTime {
    int year = 1970;               // 0..9999
    int month = 1;                 // 1..12
    int day = 1;                   // 1..days of the month
    int hour = 0;                  // 0..23
    int minute = 0;                // 0..59
    int second = 0;                // 0..59, or 60 for a leap second
    std::uint32_t nanosecond = 0;  // 0..999'999'999
    int offset_minutes = 0;        // -1439..1439 (±23:59)

    // Reads the RFC 3339 "date-time" production and nothing else:
    //   YYYY-MM-DD "T" hh:mm:ss [ "." 1*DIGIT ] ( "Z" / ("+" / "-") hh:mm )
    // - "t" and "z" are accepted in place of "T" and "Z" (the grammar is
    //   case-insensitive); a space or any other separator is refused, and so
    //   is white space around the text.
    // - The day must exist in its month (leap years by the Gregorian rule).
    // - Second 60 is accepted only where a leap second can occur: when the
    //   time is 23:59:60 in UTC on the last day of a month.
    // - The fraction may have any number of digits; the first nine are kept
    //   as nanoseconds, further digits are checked and dropped (truncated,
    //   never rounded, so the value never moves to the next second).
    // - "-00:00" (offset unknown) reads as offset 0.
    static Expected<DateTime> parse(std::string_view text);

    // The same point in time in UTC (offset 0). Fails outside 0000..9999.
    static Expected<DateTime> from_instant(Instant instant);

    // The point in time. A leap second stands in as the last nanosecond of
    // its minute (23:59:59.999999999 UTC), so it orders after every earlier
    // time and before the next day.
    Instant instant() const noexcept;

    // Canonical RFC 3339 text: upper-case "T"; the fraction written only
    // when not zero, with its trailing zeros removed (".25", ".000000001");
    // offset 0 written as "Z", any other as "+hh:mm" or "-hh:mm".
    std::string to_string() const;

    // The local date-time `seconds` later (or earlier, when negative), with
    // the fraction and the offset kept; day, month and year roll over,
    // leap years included. A leap second moves from its stand-in (second 59,
    // nanosecond 999'999'999). A result outside the years 0000..9999 fails
    // with "resulting value is out of range".
    Expected<DateTime> plus_seconds(std::int64_t seconds) const;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Days in a month of the proleptic Gregorian calendar.
int days_in_month(int year, int month) noexcept;
bool is_leap_year(int year) noexcept;

}  // namespace marlin::text
