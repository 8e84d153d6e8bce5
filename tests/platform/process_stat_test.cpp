/*
 * Feeds literal texts and numbers to the helpers behind a process's creation time, so no live
 * process is needed. Start ticks come from a process's stat line and the boot time from the
 * system-wide one; start_filetime joins the two with the tick rate. The boot id and boot record
 * tests cover the text that ties a kept boot time to one boot. Input that cannot be read exactly
 * must give nullopt, not zero or a partial value.
 */
#include "core/platform/process_stat.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::platform {
namespace {

// Fields 3 to 21 of a real line, then the start time and two more fields.
std::string stat_line(std::string_view name, std::string_view start = "4242") {
    // The state S is field 3 and the 0 before the start time is field 21, so `start` lands in
    // field 22; adding or dropping a number here would shift it.
    return "1234 (" + std::string(name) + ") S 1 1234 1234 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 " +
           std::string(start) + " 8929280 225 18446744073709551615\n";
}

TEST(ProcessStat, StartTicksAreField22CountedFromTheLastParenthesis) {
    struct Case {
        std::string line;
        std::optional<std::uint64_t> ticks;
    };
    // Counting from the first closing parenthesis of "a) S 1 2 3 (b" would make field 22 a 0
    // instead of 4242. One past the 64-bit maximum must be refused rather than wrap to 0, and a
    // doubled space leaves field 22 empty.
    const Case cases[] = {
        {stat_line("sleep"), 4242},
        // A name can hold spaces, parentheses and what looks like fields.
        {stat_line("a) S 1 2 3 (b"), 4242},
        {stat_line("x ) ) 9"), 4242},
        {stat_line("l2.exe", "0"), 0},
        {stat_line("l2.exe", "18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
        // The line may end right after the start time.
        {"1 (init) S 0 1 1 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 77", 77},
        {"1 (init) S 0 1 1 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 77\n", 77},
        {stat_line("l2.exe", "18446744073709551616"), std::nullopt},
        {stat_line("l2.exe", "-5"), std::nullopt},
        {stat_line("l2.exe", "12x"), std::nullopt},
        {"1 (init) S 0 1 1 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0", std::nullopt},
        {"1 (init) S 0 1 1 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0  77", std::nullopt},
        {"1 init S 0 1 1 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 77", std::nullopt},
        {"1 )init( S 0 1 1 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 77", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_start_ticks(c.line), c.ticks) << c.line;
    }
}

TEST(ProcessStat, BootTimeComesFromItsOwnLine) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> boot;
    };
    // The key must start its line, so "xbtime 7" does not count, while a last line without a
    // newline does.
    const Case cases[] = {
        {"cpu  1 2 3\ncpu0 1 2 3\nintr 5\nctxt 9\nbtime 1797405517\nprocesses 8\n", 1797405517},
        {"btime 5", 5},
        {"cpu 1\nbtime 1700000000", 1700000000},
        {"cpu 1\nxbtime 7\n", std::nullopt},
        {"cpu 1\nbtime \n", std::nullopt},
        {"cpu 1\nbtime 17x\n", std::nullopt},
        {"cpu 1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_boot_time(c.text), c.boot) << c.text;
    }
}

TEST(ProcessStat, BootIdAndBootRecord) {
    constexpr std::string_view kId = "0e8c5a9c-1b7d-4f7e-9f57-5b1c2d3e4f60";
    EXPECT_EQ(parse_boot_id(std::string(kId) + "\n"), std::string(kId));
    EXPECT_EQ(parse_boot_id(kId), std::string(kId));
    // One trailing newline is tolerated, as the first check shows, but a second one is refused.
    for (const std::string_view odd : {"", "\n", "a b\n", "a\n\n", "../x\n", "a/b"}) {
        EXPECT_EQ(parse_boot_id(odd), std::nullopt) << odd;
    }
    EXPECT_EQ(parse_boot_id(std::string(65, 'a')), std::nullopt);

    const std::string record = boot_record_text(kId, 1700000000);
    EXPECT_EQ(record, std::string(kId) + " 1700000000\n");
    EXPECT_EQ(parse_boot_record(record, kId), 1700000000u);
    struct Case {
        std::string record;
        std::string_view boot_id;
    };
    // The closing newline proves the record is whole: without that rule, a write cut off after
    // "17000" would read as a valid but far too early boot time.
    const Case refused[] = {
        {record, "0e8c5a9c-1b7d-4f7e-9f57-5b1c2d3e4f61"},  // another boot
        {record, "0e8c5a9c"},                              // an id that is only its start
        {record, ""},
        {std::string(kId) + " 1700000000", kId},  // cut short
        {std::string(kId) + "  1700000000\n", kId},
        {std::string(kId) + " 17000x\n", kId},
        {std::string(kId) + " \n", kId},
        {std::string(kId) + "\n", kId},
        {"", kId},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(parse_boot_record(c.record, c.boot_id), std::nullopt) << c.record << " for " << c.boot_id;
    }
}

TEST(ProcessStat, StartTimeAsFiletime) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t boot;
        std::uint64_t ticks;
        long rate;
        std::optional<std::uint64_t> filetime;
    };
    // Units are 100 ns, 10^7 to a second: 7 ticks at rate 3 are 2 s and a third, so 20'000'000 +
    // 3'333'333. With kMax / 10'000'000 seconds the multiplication still fits, but adding the
    // epoch offset overflows.
    const Case cases[] = {
        {0, 0, 100, kFiletimeUnixEpoch},
        // 123.45 s after a boot at 1700000000.
        {1'700'000'000, 12'345, 100, kFiletimeUnixEpoch + 17'000'000'000'000'000 + 1'234'500'000},
        // A rate that does not divide 10^7 rounds the fraction down.
        {0, 1, 3, kFiletimeUnixEpoch + 3'333'333},
        {0, 7, 3, kFiletimeUnixEpoch + 23'333'333},
        {0, 1, 0, std::nullopt},
        {0, 1, -100, std::nullopt},
        {kMax / 10'000'000, 0, 100, std::nullopt},
        {0, kMax, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(start_filetime(c.boot, c.ticks, c.rate), c.filetime) << c.boot << " " << c.ticks << " " << c.rate;
    }
}

}  // namespace
}  // namespace marlin::platform
