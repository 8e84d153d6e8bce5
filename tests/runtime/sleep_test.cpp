/*
 * Checks sleeping and condition waits that can end by time, by cancellation or by a state change.
 * Most tests run on a fake clock: they wait until the sleeping threads are registered as its
 * waiters, then advance it, so deadlines are computed before time moves and no real time passes.
 * When several reasons to return hold at once, readiness comes first, then cancellation, then the
 * deadline.
 */
#include "core/runtime/sleep.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/runtime/fake_clock.hpp"
#include "core/runtime/wait.hpp"
#include "support/eventually.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

TEST(Sleep, CompletesWhenTheFakeClockPassesTheDeadline) {
    FakeMonotonicClock clock;
    const auto deadline = clock.now() + 10s;
    // Set to the outcome that is not expected, so the check proves that the sleeper stored its
    // own.
    SleepResult result = SleepResult::cancelled;
    MonotonicClock::time_point woke_at;
    std::thread sleeper([&] {
        result = sleep_until(deadline, clock);
        woke_at = clock.now();
    });
    clock.wait_for_waiters(1);
    clock.advance(9s);
    EXPECT_EQ(clock.waiters(), 1u) << "one second short: still asleep";
    clock.advance(1s);
    sleeper.join();
    EXPECT_EQ(result, SleepResult::completed);
    EXPECT_GE(woke_at, deadline);
}

TEST(Sleep, FakeClockWakesSleepersInDeadlineOrder) {
    FakeMonotonicClock clock;
    std::thread a([&] { sleep_for(1s, clock); });
    std::thread b([&] { sleep_for(2s, clock); });
    std::thread c([&] { sleep_for(3s, clock); });
    // All three deadlines must be set before the first advance, or a late starter would count its
    // delay from a later time and still be asleep at the end.
    clock.wait_for_waiters(3);
    // With deadlines at 1, 2 and 3 s, each one-second step releases one sleeper, leaving 2, then
    // 1, then 0. The exit sits inside the body because the unsigned counter cannot go below zero.
    for (std::size_t left = 2;; --left) {
        clock.advance(1s);
        ASSERT_TRUE(eventually([&] { return clock.waiters() == left; }));
        if (left == 0) break;
    }
    a.join();
    b.join();
    c.join();
}

TEST(Sleep, CancelledTokenReturnsAtOnce) {
    CancelToken token;
    token.cancel();
    EXPECT_EQ(sleep_for(24h, real_monotonic_clock(), token), SleepResult::cancelled);
    // A zero delay would complete at once by itself, so this shows that the cancelled token is
    // considered before the deadline.
    EXPECT_EQ(sleep_for(0s, real_monotonic_clock(), token), SleepResult::cancelled);
}

TEST(Sleep, CancellationWakesASleeper) {
    for (const bool fake : {true, false}) {
        FakeMonotonicClock fake_clock;
        // The cast brings both arms to the base type, so one reference can stand for either clock.
        const MonotonicClock& clock = fake ? static_cast<const MonotonicClock&>(fake_clock) : real_monotonic_clock();
        CancelToken token;
        SleepResult result = SleepResult::completed;
        std::thread sleeper([&] { result = sleep_for(24h, clock, token); });
        // Only the fake clock can tell when the thread is asleep. With the real one the cancel may
        // come before or during the sleep, and both must give the same result.
        if (fake) fake_clock.wait_for_waiters(1);
        token.cancel();
        sleeper.join();
        EXPECT_EQ(result, SleepResult::cancelled) << (fake ? "fake clock" : "real clock");
    }
}

TEST(Sleep, ZeroOrPastDeadlineCompletesAtOnce) {
    FakeMonotonicClock clock;
    EXPECT_EQ(sleep_for(0s, clock), SleepResult::completed);
    EXPECT_EQ(sleep_until(clock.now() - 1s, clock), SleepResult::completed);
    EXPECT_EQ(sleep_for(0s, real_monotonic_clock(), CancelToken()), SleepResult::completed);
}

TEST(Wait, ReadyWinsOverCancellationAndTimeOut) {
    struct Case {
        bool ready;
        bool cancelled;
        bool past_deadline;
        WaitStatus expected;
    };
    // Each row turns off the winner of the row above, which shows the next reason in rank.
    const Case cases[] = {
        {true, true, true, WaitStatus::ready},
        {false, true, true, WaitStatus::cancelled},
        {false, false, true, WaitStatus::timed_out},
    };
    for (const Case& c : cases) {
        FakeMonotonicClock clock;
        CancelToken token;
        if (c.cancelled) token.cancel();
        std::mutex mutex;
        std::condition_variable cv;
        std::unique_lock lock(mutex);
        // A deadline equal to the present already counts as passed.
        const auto deadline = c.past_deadline ? clock.now() : clock.now() + 1h;
        EXPECT_EQ(wait_until(lock, cv, clock, deadline, token, [&] { return c.ready; }), c.expected);
        // The caller gets the mutex back locked whatever ended the wait, as with a standard
        // condition variable.
        EXPECT_TRUE(lock.owns_lock());
    }
}

TEST(Wait, NotifiedStateChangeEndsATimedWait) {
    FakeMonotonicClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool flag = false;
    WaitStatus status = WaitStatus::timed_out;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        status = wait_for(lock, cv, clock, 1h, CancelToken(), [&] { return flag; });
    });
    clock.wait_for_waiters(1);
    {
        // Changing the flag under the mutex keeps the notification from falling between the
        // waiter's check and its going to sleep, where it would be lost.
        std::lock_guard lock(mutex);
        flag = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_EQ(status, WaitStatus::ready);
    // The clock was not advanced, so the notification alone ended the wait, and the waiter took
    // itself off the clock's list.
    EXPECT_EQ(clock.waiters(), 0u);
}

}  // namespace
}  // namespace marlin::runtime
