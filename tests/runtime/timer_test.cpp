/*
 * Checks that TimerThread runs work by deadline and drops what is still pending when it is
 * destroyed. Time comes from a fake clock that the test advances, while the work runs on the
 * timer's own thread, so results are awaited with eventually. Before each advance in the ordering
 * test, wait_for_waiters makes sure that the timer is asleep on the clock again.
 */
#include "core/runtime/timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/runtime/fake_clock.hpp"
#include "support/eventually.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Timer, WorkRunsOnlyOnceItsInstantHasComeInDeadlineOrder) {
    FakeMonotonicClock clock;
    TimerThread timer(clock);
    std::mutex mutex;
    std::vector<int> ran;
    const auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            ran.push_back(n);
        };
    };
    const auto start = clock.now();
    // Added latest first, so the order 0, 1, 2 in ran can come only from the deadlines.
    timer.at(start + 2s, record(2));
    timer.at(start + 1s, record(1));
    timer.at(start - 1s, record(0));  // already due
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return ran.size();
    };
    ASSERT_TRUE(test_support::eventually([&] { return count() == 1; }));
    clock.wait_for_waiters(1);
    // One millisecond short of the 2 s deadline: work 1 is due at 1000 ms, and work 2 must stay
    // put.
    clock.advance(1999ms);
    ASSERT_TRUE(test_support::eventually([&] { return count() == 2; }));
    clock.wait_for_waiters(1);
    EXPECT_EQ(count(), 2U);
    // The clock now stands at exactly start + 2 s, which shows that a deadline equal to the
    // current time counts as due.
    clock.advance(1ms);
    ASSERT_TRUE(test_support::eventually([&] { return count() == 3; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(Timer, WorkStillWaitingWhenTheTimerGoesIsDroppedUnrun) {
    FakeMonotonicClock clock;
    // The callback holds a copy of this pointer, so the use count shows whether the callback still
    // exists.
    auto held = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    {
        TimerThread timer(clock);
        timer.at(clock.now() + 1s, [held, &ran] { ran = true; });
    }
    // A count of 1 means that the pending callback was destroyed along with its capture.
    EXPECT_TRUE(test_support::eventually([&] { return held.use_count() == 1; }));
    clock.advance(2s);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace marlin::runtime
