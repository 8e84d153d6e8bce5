/*
 * Runs closures on pooled threads and checks what their handles report: a value, a captured
 * exception or a cancellation. The first tests call spawn and spawn_blocking without naming a
 * pool; SmallPoolTest builds its own ThreadPool with a low cap and a fake clock, so queueing,
 * reuse and idle expiry can be forced step by step. Latches hold tasks at a known point, and
 * cancellation reaches a running task through the token passed to it. Tasks that capture locals by
 * reference are waited for before those locals go away.
 */
#include "core/runtime/spawn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/fake_clock.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/permit.hpp"
#include "core/runtime/sleep.hpp"
#include "support/eventually.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

TEST(Spawn, ReturnsTheTaskValue) {
    EXPECT_EQ(spawn([] { return std::string("done"); }).join(), "done");
    EXPECT_EQ(spawn_blocking([] { return 7; }).join(), 7);
    // A callable that accepts a token is given one, and it starts out not cancelled.
    EXPECT_EQ(spawn([](const CancelToken& token) { return token.is_cancelled(); }).join(), false);
    std::atomic<bool> ran{false};
    spawn_blocking([&] { ran = true; }).join();
    EXPECT_TRUE(ran.load());
}

TEST(Spawn, ExceptionIsCapturedAndRethrownAtJoin) {
    auto handle = spawn([]() -> int { throw std::runtime_error("boom"); });
    try {
        handle.join();
        FAIL() << "join should rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }

    // The thrown value is an int, not a std::exception, and still has to be caught on the worker.
    // Unlike join(), join_result() hands the failure back as a value, and it uses up the handle.
    auto quiet = spawn_blocking([] { throw 5; });
    auto outcome = quiet.join_result();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is_panic());
    EXPECT_FALSE(quiet.valid());
}

TEST(Spawn, ManyBlockedTasksAllRunBecauseThePoolGrows) {
    using Spawner = JoinHandle<void> (*)(std::function<void()>);
    // Lambdas without captures convert to one function pointer type, so the same loop can test
    // both ways of spawning.
    const Spawner spawners[] = {
        [](std::function<void()> f) { return spawn(std::move(f)); },
        [](std::function<void()> f) { return spawn_blocking(std::move(f)); },
    };
    for (const Spawner spawner : spawners) {
        constexpr int kCount = 64;
        // Each task blocks until all 64 have arrived, so they can finish only if 64 threads run at
        // the same time. A pool that stopped growing earlier would hang here.
        std::latch all_arrived(kCount);
        std::vector<JoinHandle<void>> handles;
        for (int i = 0; i < kCount; ++i) handles.push_back(spawner([&] { all_arrived.arrive_and_wait(); }));
        for (auto& h : handles) EXPECT_TRUE(h.join_result().has_value());
    }
}

TEST(Spawn, CapturesAreReleasedBeforeJoinReturns) {
    Permit permit;
    auto guard = permit.try_acquire();
    ASSERT_TRUE(guard.has_value());
    // The permit now lives in the task's closure and comes free when that closure is destroyed.
    // Were the result published before that, the check below could still find it taken.
    spawn_blocking([g = std::move(*guard)] { (void)g; }).join();
    EXPECT_TRUE(permit.try_acquire().has_value()) << "the task's permit is free once join returns";
}

TEST(Spawn, AbortReachesARunningTask) {
    std::latch running(1);
    auto handle = spawn([&](const CancelToken& token) {
        running.count_down();
        return sleep_for(24h, real_monotonic_clock(), token);
    });
    // Aborting before the task starts would keep it from running at all, and join() would throw
    // TaskCancelled instead of returning the sleep's result.
    running.wait();
    handle.abort();
    EXPECT_EQ(handle.join(), SleepResult::cancelled);
}

TEST(Spawn, DroppedHandleLeavesTheTaskRunning) {
    auto [tx, rx] = Oneshot<int>::channel();
    {
        // The returned handle is a temporary and dies at the end of this statement; the value
        // received below shows that the task ran on without it.
        spawn([t = std::move(tx)]() mutable { t.send(3); });
    }
    EXPECT_EQ(rx.recv().value(), 3);
}

TEST(Spawn, CancellingTheGivenTokensParentReachesTheTask) {
    CancelToken job;
    std::latch running(1);
    auto handle = spawn(
        [&](const CancelToken& token) {
            running.count_down();
            return sleep_for(24h, real_monotonic_clock(), token);
        },
        job.child());
    // The task is given a child of job, so cancelling job ends the sleep without any use of the
    // handle. It has to be running first, as in the abort test.
    running.wait();
    job.cancel();
    EXPECT_EQ(handle.join(), SleepResult::cancelled);
}

TEST(SpawnAtExit, ProcessExitsCleanlyWithIdleAndBlockedWorkers) {
    // Earlier tests may have left pool threads behind, and forking a process with threads is
    // fragile. This style runs the test binary afresh for the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            spawn([] {}).join();
            spawn_blocking([] {}).join();
            // Never released: work still running at exit ends with the process.
            static std::latch never(1);
            spawn_blocking([] { never.wait(); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

class SmallPoolTest : public ::testing::Test {
protected:
    // The pool gets a pointer to this clock. As a fixture member it outlives the pools, which are
    // locals of the test bodies.
    FakeMonotonicClock clock;
    ThreadPool::Options options(std::size_t max_threads) {
        // Idle time is measured on the fake clock, so an idle thread expires only when a test
        // advances it by 10 s.
        return {.max_threads = max_threads, .idle_timeout = 10s, .clock = &clock};
    }
};

TEST_F(SmallPoolTest, AThrowingTaskDoesNotKillItsThread) {
    ThreadPool pool(options(1));
    auto bad = spawn_on(pool, []() -> int { throw std::logic_error("bad"); });
    EXPECT_TRUE(bad.join_result().error().is_panic());
    // With the cap at one, this task can run only if the one that threw did not take the pool's
    // single slot with it.
    EXPECT_EQ(spawn_on(pool, [] { return 11; }).join(), 11);
}

TEST_F(SmallPoolTest, WorkQueuesWhenEveryThreadIsBusyAtTheCap) {
    ThreadPool pool(options(1));
    std::latch gate(1);
    auto first = spawn_on(pool, [&] {
        gate.wait();
        return 1;
    });
    auto second = spawn_on(pool, [] { return 2; });
    // The count drops to 1 once the only thread has taken the first task and waits at the gate,
    // with the second still in line.
    ASSERT_TRUE(eventually([&] { return pool.queued_count() == 1; }));
    EXPECT_EQ(pool.thread_count(), 1u);
    gate.count_down();
    EXPECT_EQ(first.join(), 1);
    EXPECT_EQ(second.join(), 2);
}

TEST_F(SmallPoolTest, AbortedTaskThatHasNotStartedNeverRuns) {
    ThreadPool pool(options(1));
    std::latch gate(1);
    auto blocker = spawn_on(pool, [&] { gate.wait(); });
    std::atomic<bool> ran{false};
    auto queued = spawn_on(pool, [&] { ran = true; });
    // The gate is still closed and the pool has one thread, so the abort arrives while this task
    // waits in the queue.
    queued.abort();
    gate.count_down();
    blocker.join();
    auto outcome = queued.join_result();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is_cancelled());
    EXPECT_FALSE(ran.load());

    CancelToken cancelled;
    cancelled.cancel();
    // Here the token is cancelled before the task is even submitted. join() reports that by
    // throwing, where join_result() above returned an error.
    auto never = spawn_on(pool, [&] { ran = true; }, cancelled);
    EXPECT_THROW(never.join(), TaskCancelled);
    EXPECT_FALSE(ran.load());
}

TEST_F(SmallPoolTest, IdleThreadIsReusedAndEndsAfterTheIdleTimeOut) {
    ThreadPool pool(options(4));
    spawn_on(pool, [] {}).join();
    // A join can return before the worker has marked itself idle. Without this wait the second
    // task might find no idle thread and start another.
    ASSERT_TRUE(eventually([&] { return pool.idle_count() == 1; }));
    spawn_on(pool, [] {}).join();
    EXPECT_EQ(pool.thread_count(), 1u) << "the idle thread took the second task";

    ASSERT_TRUE(eventually([&] { return pool.idle_count() == 1; }));
    // The idle thread must have set its deadline before time moves. Then 9 s leaves it alive, and
    // the tenth second ends it.
    clock.wait_for_waiters(1);
    clock.advance(9s);
    EXPECT_EQ(pool.thread_count(), 1u);
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
}

TEST_F(SmallPoolTest, DestroyedPoolDiscardsQueuedWorkAndLetsRunningWorkFinish) {
    auto pool = std::make_unique<ThreadPool>(options(2));
    std::latch gate(1);
    spawn_on(*pool, [] {}).join();  // leaves one thread
    // This task and the next hold both threads at the gate, so the third one has to queue.
    auto busy = spawn_on(*pool, [&] {
        gate.wait();
        return 5;
    });
    auto busy2 = spawn_on(*pool, [&] {
        gate.wait();
        return 6;
    });
    auto queued = spawn_on(*pool, [] { return 7; });
    ASSERT_TRUE(eventually([&] { return pool->queued_count() == 1; }));
    // Destruction must not wait for running tasks: both are still at the gate, which opens only
    // further down, so waiting would hang the test.
    pool.reset();
    // Discarded work still completes its handle, as cancelled, so a caller joining it is not left
    // waiting.
    EXPECT_TRUE(queued.join_result().error().is_cancelled());
    gate.count_down();
    EXPECT_EQ(busy.join(), 5);
    EXPECT_EQ(busy2.join(), 6);
}

TEST_F(SmallPoolTest, WaitForEndsOnTheFakeClock) {
    ThreadPool pool(options(1));
    std::latch gate(1);
    auto handle = spawn_on(pool, [&] { gate.wait(); });
    WaitStatus status = WaitStatus::ready;
    std::thread waiter([&] { status = handle.wait_for(800ms, clock); });
    // Only once the waiter sleeps on the clock is its deadline set; advancing sooner would leave
    // it 800 ms short.
    clock.wait_for_waiters(1);
    clock.advance(800ms);
    waiter.join();
    EXPECT_EQ(status, WaitStatus::timed_out);
    // The time-out ended only the wait: the task is still at the gate, and the handle can be
    // waited on again.
    EXPECT_FALSE(handle.is_finished());
    gate.count_down();
    EXPECT_EQ(handle.wait(), WaitStatus::ready);
    EXPECT_TRUE(handle.is_finished());
}

}  // namespace
}  // namespace marlin::runtime
