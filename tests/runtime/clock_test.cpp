/*
 * Checks the hand-driven clocks that other tests rely on, and the conversions and deadline
 * arithmetic around the real ones. The fake monotonic clock refuses to go back, while the fake
 * wall clock may be moved either way, as a system clock can.
 */
#include "core/runtime/fake_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/wall_clock.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(FakeMonotonicClock, MovesOnlyForwardAndOnlyWhenAdvanced) {
    FakeMonotonicClock clock;
    const auto start = clock.now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(5s);
    EXPECT_EQ(clock.now(), start + 5s);
    // A negative step is ignored, and so is a target in the past below: the reading stays at start
    // + 5s both times.
    clock.advance(-3s);
    EXPECT_EQ(clock.now(), start + 5s);
    clock.advance_to(start + 2s);
    EXPECT_EQ(clock.now(), start + 5s);
    clock.advance_to(start + 1h);
    EXPECT_EQ(clock.now(), start + 1h);
}

TEST(FakeWallClock, IsSetAndAdvancedByHandInEitherDirection) {
    FakeWallClock clock(1'000'000'000);
    EXPECT_EQ(clock.unix_nanos(), 1'000'000'000);
    // One second after the epoch minus two seconds gives one second before it; the result is not
    // clamped at zero.
    clock.advance(-2s);
    EXPECT_EQ(clock.unix_nanos(), -1'000'000'000);
    clock.set_unix_nanos(1'704'067'200'123'456'789);
    EXPECT_EQ(clock.unix_nanos(), 1'704'067'200'123'456'789);
    EXPECT_EQ(clock.now(), std::chrono::system_clock::time_point(1'704'067'200'123'456'789ns));
}

TEST(WallClock, UnixNanosRoundTrip) {
    // Covers the epoch, the instant just before it, a value whose last 100 ns would be lost in
    // microseconds, and one close to the lower limit of a signed 64-bit count.
    const std::int64_t cases[] = {0, -1, 1'704'067'200'000'000'100, -9'000'000'000'000'000'000};
    for (const std::int64_t nanos : cases) {
        EXPECT_EQ(to_unix_nanos(from_unix_nanos(nanos)), nanos);
    }
    EXPECT_GT(real_wall_clock().unix_nanos(), 1'704'067'200'000'000'000) << "the real clock reads after 2024";
}

TEST(DeadlineAfter, SaturatesAndIgnoresNegativeDelays) {
    const auto now = real_monotonic_clock().now();
    EXPECT_EQ(deadline_after(now, 3s), now + 3s);
    EXPECT_EQ(deadline_after(now, -3s), now);
    // Adding the largest duration to a positive now would overflow a signed count, so the result
    // stops at the largest time point.
    EXPECT_EQ(deadline_after(now, MonotonicClock::duration::max()), MonotonicClock::time_point::max());
}

}  // namespace
}  // namespace marlin::runtime
