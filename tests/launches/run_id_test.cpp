/*
 * Checks run identifiers, which are a 64-bit count printed in the 8-4-4-4-12 layout. The counter
 * takes the wall clock in nanoseconds, or its last count plus one when the clock is not ahead of
 * that, so identifiers keep rising. A process-wide counter shared by several threads must hold to
 * the same rule.
 */
#include "core/game/launches/run_id.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/fake_clock.hpp"

namespace marlin::launches {
namespace {

TEST(RunId, FormatIsTheCountInFiveHexadecimalGroups) {
    struct Case {
        std::uint64_t count;
        std::string_view id;
    };
    // The count fills the last 16 digits: its top 16 bits form the fourth group and the lower 48
    // bits the fifth.
    const Case cases[] = {
        {0, "00000000-0000-0000-0000-000000000000"},
        {1, "00000000-0000-0000-0000-000000000001"},
        {0x0123456789abcdefULL, "00000000-0000-0000-0123-456789abcdef"},
        {0xffffffffffffffffULL, "00000000-0000-0000-ffff-ffffffffffff"},
        // 2024-01-01 00:00:00 UTC in nanoseconds.
        {1'704'067'200'000'000'000ULL, "00000000-0000-0000-17a6-101701650000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_run_id(c.count), c.id) << c.count;
    }
}

TEST(RunId, StrictlyIncreasingWhileTheClockStandsStillOrGoesBack) {
    runtime::FakeWallClock clock;
    RunIdCounter counter;
    const std::string first = counter.next_id(clock);
    EXPECT_EQ(first, format_run_id(1'704'067'200'000'000'000ULL));
    EXPECT_EQ(counter.next_id(clock), format_run_id(1'704'067'200'000'000'001ULL));
    // The clock is now behind the last count, so the next identifier is again the last one plus
    // one.
    clock.advance(-std::chrono::hours(1));
    EXPECT_EQ(counter.next_id(clock), format_run_id(1'704'067'200'000'000'002ULL));
    // One hour back and two forward is a net hour, 3600 seconds past the start, so the clock leads
    // again and the count jumps to it.
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(counter.next_id(clock), format_run_id(1'704'070'800'000'000'000ULL));
}

TEST(RunId, BeforeNineteenSeventyTheCountJustRises) {
    // A negative reading cannot serve as a count, so the counter rises from zero by itself.
    runtime::FakeWallClock clock(-5);
    RunIdCounter counter;
    EXPECT_EQ(counter.next_id(clock), "00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(counter.next_id(clock), "00000000-0000-0000-0000-000000000002");
}

TEST(RunId, TheProcessWideCounterRisesAcrossThreadsWithAFrozenClock) {
    const runtime::FakeWallClock clock;
    // The outer vector has its full size before any thread starts, so the references stay valid
    // and each thread appends to its own list.
    std::vector<std::vector<std::string>> made(4);
    std::vector<std::thread> threads;
    for (auto& list : made) {
        threads.emplace_back([&clock, &list] {
            for (int i = 0; i < 200; ++i) list.push_back(new_run_id(clock));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& list : made) {
        // Identifiers have one width, so text order is count order.
        EXPECT_EQ(std::ranges::adjacent_find(list, std::greater_equal<>{}), list.end());
        all.insert(list.begin(), list.end());
    }
    // Four threads with 200 identifiers each; a duplicate between threads would collapse in the
    // set.
    EXPECT_EQ(all.size(), 800u);
    // And a later one from the real clock is larger still.
    EXPECT_GT(new_run_id(), *all.rbegin());
}

}  // namespace
}  // namespace marlin::launches
