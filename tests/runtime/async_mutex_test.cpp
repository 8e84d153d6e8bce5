/*
 * Checks a lock that owns its value and hands it out through movable guards: lock() blocks,
 * try_lock() comes back empty when it cannot have the lock at once, and lock(token) gives up on
 * cancellation. Where the order of contenders matters, the tests watch waiting() until each one is
 * queued, and only then unlock or cancel, so the outcome does not hang on thread scheduling.
 * Results written by other threads are read after those threads are joined.
 */
#include "core/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace marlin::runtime {
namespace {

using test_support::eventually;

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsAfter) {
    AsyncMutex<std::string> mutex("state");
    {
        auto guard = mutex.lock();
        EXPECT_EQ(*guard, "state");
        EXPECT_EQ(mutex.try_lock(), std::nullopt);
        guard->append("+1");
    }
    auto again = mutex.try_lock();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(**again, "state+1");
    again->unlock();
    EXPECT_FALSE(again->owns_lock());
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
    AsyncMutex<std::vector<int>> mutex;
    auto held = mutex.lock();
    std::vector<std::thread> waiters;
    constexpr int kCount = 8;
    for (int i = 0; i < kCount; ++i) {
        // The temporary guard lives to the end of the statement, so the push happens under the
        // lock and the next waiter gets its turn right after it.
        waiters.emplace_back([&mutex, i] { mutex.lock()->push_back(i); });
        // Line the next one up only once this one is queued.
        ASSERT_TRUE(eventually([&] { return mutex.waiting() == static_cast<std::size_t>(i + 1); }));
    }
    EXPECT_EQ(mutex.try_lock(), std::nullopt) << "a queue of waiters keeps try_lock out";
    held.unlock();
    for (auto& t : waiters) t.join();
    auto guard = mutex.lock();
    EXPECT_EQ(*guard, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(AsyncMutex, GuardMovedToAnotherThreadIsReleasedThere) {
    AsyncMutex<int> mutex(0);
    auto guard = mutex.lock();
    // Declared outside the waiter's thread, so the guard it receives outlives that thread and
    // keeps the mutex locked until the reset below.
    std::optional<AsyncMutex<int>::Guard> next;
    std::thread waiter([&] { next = mutex.lock(); });
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 1; }));

    // The guard moves into the closure, so the thread that unlocks is not the one that locked. A
    // std::mutex does not allow this.
    std::thread releaser([g = std::move(guard)]() mutable {
        *g = 42;
        g.unlock();
    });
    releaser.join();
    waiter.join();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(**next, 42);
    next.reset();
    EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, MoveAssigningAGuardReleasesWhatItHeld) {
    AsyncMutex<int> a(1);
    AsyncMutex<int> b(2);
    auto guard = a.lock();
    // The right-hand side locks b first; the assignment then lets go of a. For a moment both are
    // held.
    guard = b.lock();
    EXPECT_FALSE(a.is_locked());
    EXPECT_TRUE(b.is_locked());
    EXPECT_EQ(*guard, 2);
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueueWithoutBlockingOthers) {
    AsyncMutex<std::vector<char>> mutex;
    auto held = mutex.lock();
    CancelToken token;
    // Starts as the opposite of the expected result, so the check fails if the thread stores
    // nothing.
    bool cancelled_got_lock = true;
    std::thread first([&] {
        auto g = mutex.lock(token);
        cancelled_got_lock = g.has_value();
    });
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 1; }));
    std::thread second([&] { mutex.lock()->push_back('b'); });
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 2; }));

    token.cancel();
    first.join();
    EXPECT_FALSE(cancelled_got_lock);
    // The cancelled waiter left while the lock was still held, so the unlock below has only the
    // second one to serve.
    EXPECT_EQ(mutex.waiting(), 1u);
    held.unlock();
    second.join();
    EXPECT_EQ(*mutex.lock(), std::vector<char>{'b'});
}

TEST(AsyncMutex, AlreadyCancelledTokenStillTakesAFreeLock) {
    AsyncMutex<int> mutex(0);
    CancelToken token;
    token.cancel();
    auto free = mutex.lock(token);
    EXPECT_TRUE(free.has_value());
    // The guard named free is still alive here, so this call would have to wait, and that is when
    // the cancelled token counts.
    EXPECT_EQ(mutex.lock(token), std::nullopt) << "held: a cancelled caller does not queue";
}

TEST(AsyncMutex, GivesMutualExclusionUnderContention) {
    AsyncMutex<long> mutex(0);
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Even rounds go straight to lock(), odd rounds try first and fall back, so both
                // ways in compete. Each round adds exactly one, which makes 8 * 2000 = 16000; a
                // lost update would leave the total short.
                if (i % 2 == 0) {
                    ++*mutex.lock();
                } else {
                    auto g = mutex.try_lock();
                    if (!g) g = mutex.lock();
                    ++**g;
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(*mutex.lock(), long{kThreads} * kRounds);
}

TEST(AsyncMutex, GuardStaysValidWhenTheMutexIsMoved) {
    AsyncMutex<int> original(5);
    auto guard = original.lock();
    AsyncMutex<int> moved = std::move(original);
    EXPECT_EQ(*guard, 5);
    EXPECT_TRUE(moved.is_locked());
    // The guard was taken from the original object, yet its unlock has to show through the one
    // that now owns the state.
    guard.unlock();
    EXPECT_FALSE(moved.is_locked());
}

}  // namespace
}  // namespace marlin::runtime
