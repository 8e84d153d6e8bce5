/*
 * Drives a periodic ticker by moving a fake clock, so a 300 s period costs no real time. The first
 * tick fixes the schedule, and later ones fall on whole periods from it; tick() blocks until one
 * is due, while try_tick() returns empty instead. A tick's value is its scheduled instant.
 */
#include "core/runtime/interval.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core/runtime/fake_clock.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;

class IntervalTest : public ::testing::Test {
protected:
    // Must stay above t0 and interval, because members are built in declaration order and both use
    // the clock.
    FakeMonotonicClock clock;
    const MonotonicClock::time_point t0 = clock.now();
    Interval interval{clock, 300s};
};

TEST_F(IntervalTest, FirstTickIsImmediateThenOnePerPeriod) {
    EXPECT_EQ(interval.tick(), t0);
    EXPECT_EQ(interval.try_tick(), std::nullopt);
    clock.advance(299s);
    EXPECT_EQ(interval.try_tick(), std::nullopt);
    clock.advance(1s);
    EXPECT_EQ(interval.try_tick(), t0 + 300s);
    EXPECT_EQ(interval.try_tick(), std::nullopt);
}

TEST_F(IntervalTest, LateConsumerSkipsMissedTicksInsteadOfBursting) {
    ASSERT_EQ(interval.tick(), t0);
    clock.advance(700s);  // the ticks at 300 s and 600 s went by
    EXPECT_EQ(interval.try_tick(), std::nullopt);
    // At 700 s the next whole period is 900 s: 700 + 199 = 899 is still too early, and one more
    // second reaches it.
    clock.advance(199s);
    EXPECT_EQ(interval.try_tick(), std::nullopt);
    clock.advance(1s);
    EXPECT_EQ(interval.try_tick(), t0 + 900s);
    clock.advance(300s);
    EXPECT_EQ(interval.try_tick(), t0 + 1200s) << "the schedule stays on whole periods";
}

TEST_F(IntervalTest, LateOntoAScheduledInstantTicksAtOnce) {
    ASSERT_EQ(interval.tick(), t0);
    clock.advance(600s);
    // 600 s is exactly two periods, so this tick is due now; the one missed at 300 s is not
    // delivered as well.
    EXPECT_EQ(interval.try_tick(), t0 + 600s);
    EXPECT_EQ(interval.try_tick(), std::nullopt);
}

TEST_F(IntervalTest, ScheduleStartsAtTheFirstTickNotAtConstruction) {
    clock.advance(50s);
    EXPECT_EQ(interval.tick(), t0 + 50s);
    clock.advance(300s);
    // 50 + 300 = 350: counting from construction would have made a tick due at 300 s.
    EXPECT_EQ(interval.try_tick(), t0 + 350s);
}

TEST_F(IntervalTest, BlockedTickWakesWhenTheClockReachesIt) {
    ASSERT_EQ(interval.tick(), t0);
    std::optional<MonotonicClock::time_point> got;
    MonotonicClock::time_point woke_at;
    std::thread consumer([&] {
        got = interval.tick();
        woke_at = clock.now();
    });
    // The consumer has to be asleep on the clock before time moves, or tick() would find itself
    // already due and the test would not cover waking up.
    clock.wait_for_waiters(1);
    clock.advance(300s);
    consumer.join();
    EXPECT_EQ(got, t0 + 300s);
    EXPECT_GE(woke_at, t0 + 300s);
}

TEST_F(IntervalTest, CancelledTickReturnsNothingAndTheTickStaysDue) {
    ASSERT_EQ(interval.tick(), t0);
    CancelToken token;
    // Starts with a value, so the empty result can only come from the cancelled call.
    std::optional<MonotonicClock::time_point> got = t0;
    std::thread consumer([&] { got = interval.tick(token); });
    clock.wait_for_waiters(1);
    token.cancel();
    consumer.join();
    EXPECT_EQ(got, std::nullopt);
    clock.advance(300s);
    // The cancelled call did not use up the tick at 300 s, so it is still there to take.
    EXPECT_EQ(interval.try_tick(), t0 + 300s);
}

}  // namespace
}  // namespace marlin::runtime
