/*
 * Converts between RFC 3339 text, date fields and counts of seconds since 1970. Parsing reads
 * fixed positions first and checks ranges afterwards; arithmetic turns the fields into a day
 * number plus seconds of the day, and back again. The helpers work on local time, and the UTC
 * offset is applied separately where a point in time is needed. A leap second is counted as second
 * 59 with the highest nanosecond, in two helpers that must be used together.
 */
#include "core/text/rfc3339.hpp"

#include "core/text/ascii.hpp"

namespace marlin::text {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::string_view kOutOfRange = "resulting value is out of range";
constexpr std::string_view kBadSyntax = "not an RFC 3339 date-time";

// C++ division truncates toward zero, which is wrong for times before 1970: -1 / 86400 is 0, while
// this gives -1 and leaves a remainder of 86399, within the day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
std::int64_t days_from_civil(std::int64_t y, int m, int d) noexcept {
    // Years are counted from March, so the leap day falls at the end and January and February
    // belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    // The fraction yields the days before each month counted from March: April has mp 1, and 155 /
    // 5 is 31.
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4 and doe 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146'097 + doe - 719'468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// The inverse of days_from_civil, with the same March-based year and 400-year eras.
Civil civil_from_days(std::int64_t z) noexcept {
    z += 719'468;
    const std::int64_t era = floor_div(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    // The corrections take out leap days before dividing by 365. The last one acts only on the
    // final day of an era: doe 146096 gives 145999 / 365, which is 399, where 146000 would give
    // year 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Seconds since 1970 of the local fields, a leap second counted as second 59.
std::int64_t local_seconds(const DateTime& dt) noexcept {
    const int second = dt.second == 60 ? 59 : dt.second;
    // The offset is not applied here; a caller that wants UTC subtracts it.
    return days_from_civil(dt.year, dt.month, dt.day) * kSecondsPerDay + std::int64_t{dt.hour} * 3600 +
           std::int64_t{dt.minute} * 60 + second;
}

std::uint32_t effective_nanosecond(const DateTime& dt) noexcept {
    return dt.second == 60 ? 999'999'999u : dt.nanosecond;
}

// Fields of a count of local seconds; fails outside the years 0..9999.
Expected<DateTime> from_local_seconds(std::int64_t total, std::uint32_t nanosecond, int offset_minutes) {
    // A total of -1 gives day -1 and second 86399, which is 1969-12-31T23:59:59.
    const std::int64_t days = floor_div(total, kSecondsPerDay);
    const std::int64_t in_day = total - days * kSecondsPerDay;
    const Civil civil = civil_from_days(days);
    // The year is checked in 64 bits, before the cast to int could lose part of it.
    if (civil.year < 0 || civil.year > 9999) {
        return fail(kOutOfRange);
    }
    DateTime dt;
    dt.year = static_cast<int>(civil.year);
    dt.month = civil.month;
    dt.day = civil.day;
    dt.hour = static_cast<int>(in_day / 3600);
    dt.minute = static_cast<int>(in_day % 3600 / 60);
    dt.second = static_cast<int>(in_day % 60);
    dt.nanosecond = nanosecond;
    dt.offset_minutes = offset_minutes;
    return dt;
}

// Reads `count` digits at `pos`; false if any is not a digit.
bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& value) noexcept {
    // The length check comes before any access, and value is written only when all the digits were
    // read.
    if (pos + count > text.size()) {
        return false;
    }
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (!is_ascii_digit(c)) {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

bool at(std::string_view text, std::size_t pos, char c) noexcept { return pos < text.size() && text[pos] == c; }

// Writes `value` zero-padded to `width` digits (at most 9).
void put_digits(std::string& out, int value, int width) {
    // Filled from the right, so value must not be negative, and digits beyond width are lost.
    char buffer[16];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(width));
}

}  // namespace

bool is_leap_year(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) noexcept {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This check also keeps the table index within 0..11.
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

Instant Instant::from_time_point(std::chrono::system_clock::time_point time) noexcept {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // One nanosecond before 1970 becomes second -1 with 999'999'999 nanoseconds, so the fraction
    // stays non-negative.
    const std::int64_t seconds = floor_div(ns, 1'000'000'000);
    return {seconds, static_cast<std::uint32_t>(ns - seconds * 1'000'000'000)};
}

Expected<DateTime> DateTime::parse(std::string_view text) {
    DateTime dt;
    // Each field sits at a fixed position, and the chain stops at the first mismatch. Ranges are
    // checked only once the whole text has the right form.
    if (!read_digits(text, 0, 4, dt.year) || !at(text, 4, '-') || !read_digits(text, 5, 2, dt.month) ||
        !at(text, 7, '-') || !read_digits(text, 8, 2, dt.day) || !(at(text, 10, 'T') || at(text, 10, 't')) ||
        !read_digits(text, 11, 2, dt.hour) || !at(text, 13, ':') || !read_digits(text, 14, 2, dt.minute) ||
        !at(text, 16, ':') || !read_digits(text, 17, 2, dt.second)) {
        return fail(kBadSyntax);
    }
    std::size_t pos = 19;
    if (at(text, pos, '.')) {
        ++pos;
        const std::size_t first = pos;
        std::uint32_t scale = 100'000'000;
        std::uint32_t nanos = 0;
        while (pos < text.size() && is_ascii_digit(text[pos])) {
            // ".25" adds 2 * 100'000'000 and 5 * 10'000'000, giving 250'000'000.
            nanos += static_cast<std::uint32_t>(text[pos] - '0') * scale;
            scale /= 10;  // reaches 0 after the ninth digit: later digits are dropped
            ++pos;
        }
        if (pos == first) {
            return fail(kBadSyntax);
        }
        dt.nanosecond = nanos;
    }
    if (at(text, pos, 'Z') || at(text, pos, 'z')) {
        ++pos;
    } else if (at(text, pos, '+') || at(text, pos, '-')) {
        const bool negative = text[pos] == '-';
        int oh = 0;
        int om = 0;
        if (!read_digits(text, pos + 1, 2, oh) || !at(text, pos + 3, ':') || !read_digits(text, pos + 4, 2, om)) {
            return fail(kBadSyntax);
        }
        if (oh > 23 || om > 59) {
            return fail("offset out of range");
        }
        // "-05:30" becomes -330.
        dt.offset_minutes = (negative ? -1 : 1) * (oh * 60 + om);
        pos += 6;
    } else {
        return fail(kBadSyntax);
    }
    if (pos != text.size()) {
        return fail(kBadSyntax);
    }
    if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > days_in_month(dt.year, dt.month)) {
        return fail("date out of range");
    }
    // Second 60 passes here and is judged below, since it depends on the UTC date.
    if (dt.hour > 23 || dt.minute > 59 || dt.second > 60) {
        return fail("time out of range");
    }
    if (dt.second == 60) {
        // Leap seconds are inserted only as the last second of a UTC month.
        const std::int64_t utc = local_seconds(dt) - std::int64_t{dt.offset_minutes} * 60;
        const std::int64_t days = floor_div(utc, kSecondsPerDay);
        const std::int64_t in_day = utc - days * kSecondsPerDay;
        const Civil civil = civil_from_days(days);
        // 2017-01-01T05:29:60+05:30 is accepted: with second 59 it is 23:59:59 UTC on 31 December.
        if (in_day != kSecondsPerDay - 1 || civil.day != days_in_month(static_cast<int>(civil.year), civil.month)) {
            return fail("leap second not at the end of a UTC month");
        }
    }
    return dt;
}

Expected<DateTime> DateTime::from_instant(Instant instant) {
    return from_local_seconds(instant.seconds, instant.nanoseconds, 0);
}

Instant DateTime::instant() const noexcept {
    // The offset is how far local time is ahead of UTC, so 12:00+02:00 becomes 10:00 UTC.
    return {local_seconds(*this) - std::int64_t{offset_minutes} * 60, effective_nanosecond(*this)};
}

std::string DateTime::to_string() const {
    std::string out;
    // The longest text: 19 characters of date and time, 10 of fraction and 6 of offset.
    out.reserve(35);
    put_digits(out, year, 4);
    out.push_back('-');
    put_digits(out, month, 2);
    out.push_back('-');
    put_digits(out, day, 2);
    out.push_back('T');
    put_digits(out, hour, 2);
    out.push_back(':');
    put_digits(out, minute, 2);
    out.push_back(':');
    put_digits(out, second, 2);
    if (nanosecond != 0) {
        out.push_back('.');
        std::uint32_t value = nanosecond;
        int width = 9;
        // Ends only because the value is not zero. 250'000'000 shrinks to 25 with width 2, while 1
        // keeps width 9 and so its leading zeros.
        while (value % 10 == 0) {
            value /= 10;
            --width;
        }
        put_digits(out, static_cast<int>(value), width);
    }
    if (offset_minutes == 0) {
        out.push_back('Z');
    } else {
        // The sign is written separately because -30 / 60 is 0 and would lose it in "-00:30".
        const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        out.push_back(offset_minutes < 0 ? '-' : '+');
        put_digits(out, magnitude / 60, 2);
        out.push_back(':');
        put_digits(out, magnitude % 60, 2);
    }
    return out;
}

Expected<DateTime> DateTime::plus_seconds(std::int64_t seconds) const {
    std::int64_t total = 0;
    if (__builtin_add_overflow(local_seconds(*this), seconds, &total)) {
        return fail(kOutOfRange);
    }
    // The fraction is carried over unchanged, so 23:59:60 plus one second is 00:00:00.999999999 on
    // the next day.
    return from_local_seconds(total, effective_nanosecond(*this), offset_minutes);
}

}  // namespace marlin::text
