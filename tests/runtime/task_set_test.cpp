/*
 * Drives TaskSet and run_bounded with real tasks and checks what their callers get back. A task's
 * return value, thrown exception or cancellation becomes an outcome that join_next or join_all
 * hands over, while run_bounded folds the outcomes into one result: the values in item order, or
 * the first failure. Latches, counters and wait_for_abort hold tasks at known points, so the
 * assertions do not depend on scheduling. Where a task may or may not have begun before an abort,
 * both results are accepted.
 */
#include "core/runtime/task_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime/bounded.hpp"
#include "core/runtime/sleep.hpp"
#include "support/eventually.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

// Blocks until the token is cancelled; what a cooperative download does
// while its sibling fails.
bool wait_for_abort(const CancelToken& token) {
    // The 24 hours are only a ceiling. True means the token ended the sleep, so a missed
    // cancellation shows up as a hanging test, not as a quick failure.
    return sleep_for(24h, real_monotonic_clock(), token) == SleepResult::cancelled;
}

TEST(TaskSet, OutcomesArriveInTheOrderTasksFinish) {
    // One gate per task lets the test choose the finishing order; without them the scheduler
    // would.
    std::latch gates[3] = {std::latch(1), std::latch(1), std::latch(1)};
    TaskSet<int> set;
    for (int i = 0; i < 3; ++i) {
        set.spawn([&gates, i] {
            gates[i].wait();
            return i;
        });
    }
    EXPECT_EQ(set.size(), 3u);
    // Each gate is opened only after the previous outcome was joined. Gate 2 opens first, so the
    // task spawned last is delivered first. Opening the three together would let the tasks finish
    // in any order.
    for (const int i : {2, 0, 1}) {
        gates[i].count_down();
        auto next = set.join_next();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->value(), i);
    }
    EXPECT_TRUE(set.empty());
    // With nothing left to join, the call returns an empty optional at once where it could
    // otherwise block forever.
    EXPECT_FALSE(set.join_next().has_value());
}

TEST(TaskSet, JoinAllCollectsValuesAndPanics) {
    TaskSet<std::string> set;
    set.spawn([] { return std::string("a"); });
    // The exception does not escape from join_all; it comes back as an error outcome for which
    // is_panic() is true, next to the values of the other two tasks.
    set.spawn_blocking([]() -> std::string { throw std::runtime_error("lost"); });
    set.spawn([](const CancelToken&) { return std::string("b"); });
    auto all = set.join_all();
    ASSERT_EQ(all.size(), 3u);
    std::vector<std::string> values;
    int panics = 0;
    for (auto& o : all) {
        if (o) {
            values.push_back(*o);
        } else {
            panics += o.error().is_panic() ? 1 : 0;
        }
    }
    // Outcomes come in finishing order, which is not fixed here, so the values are sorted before
    // they are compared.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(panics, 1);
}

TEST(TaskSet, AbortAllStopsRunningTasksAndLaterSpawnsRunNormally) {
    TaskSet<bool> set;
    for (int i = 0; i < 4; ++i) set.spawn(wait_for_abort);
    set.abort_all();
    for (auto& o : set.join_all()) {
        // The abort can reach a task before or after it begins. One that did not run reports
        // is_cancelled(), and one that ran returns true from wait_for_abort.
        EXPECT_TRUE(!o.has_value() ? o.error().is_cancelled() : *o) << "every task saw the abort";
    }
    // The abort must not stick to the set: a task spawned afterwards gets a token that is not
    // cancelled and so returns false.
    set.spawn([](const CancelToken& token) { return token.is_cancelled(); });
    EXPECT_EQ(set.join_next()->value(), false);
}

TEST(TaskSet, DestructionAbortsAndWaitsForEveryTask) {
    // The counters are declared outside the block because the tasks hold references to them until
    // the set's destructor has finished.
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    {
        TaskSet<void> set;
        for (int i = 0; i < 5; ++i) {
            set.spawn([&](const CancelToken& token) {
                ++started;
                wait_for_abort(token);
                ++ended;
            });
        }
        // Without this wait the set could be destroyed before any task began, and the check for at
        // least one ended task would fail by chance.
        ASSERT_TRUE(eventually([&] { return started.load() > 0; }));
    }
    EXPECT_GT(ended.load(), 0);
    // The totals are compared with each other and not with 5, since a task that had not begun by
    // the time of the abort may not run. Equal counts mean that each body that was entered also
    // reached its end before the destructor returned.
    EXPECT_EQ(ended.load(), started.load()) << "no task may still run once the set is gone";
}

TEST(TaskSet, ParentCancellationReachesTheTasks) {
    CancelToken job;
    TaskSet<bool> set(job);
    set.spawn(wait_for_abort);
    job.cancel();
    auto outcome = set.join_next();
    ASSERT_TRUE(outcome.has_value());
    // As with abort_all, the task either was cancelled before it ran or ran and saw the token.
    EXPECT_TRUE(!outcome->has_value() || outcome->value());
}

// The callbacks' own error type. A failed run holds it as alternative 0 of its error variant,
// while alternative 1 describes a panic or a cancellation of the task. The defaulted comparison
// lets the tests compare whole values.
struct Failed {
    int item;
    bool operator==(const Failed&) const = default;
};

TEST(RunBounded, ValuesComeBackInItemOrderWithAtMostLimitRunning) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    // Callbacks block here until the count reaches zero; items started later pass straight
    // through.
    std::latch release(1);
    std::atomic<bool> released{false};
    std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // run_bounded blocks its caller until the run is over, so another thread has to open the
    // latch. It opens even if four tasks never run together, and then the check on the peak fails
    // instead of the test hanging.
    std::jthread opener([&] {
        // Hold the first wave until the cap is reached, then let all go.
        eventually([&] { return running.load() >= 4; });
        released = true;
        release.count_down();
    });
    auto result = run_bounded(items, 4, [&](int item, const CancelToken&) -> std::expected<int, Failed> {
        const int now = ++running;
        int seen = most.load();
        // Raises the peak without a lock. A failed exchange reloads seen, so the loop ends once
        // the peak is at least now. With now = 3 and seen = 1, if another task stores 4 first, the
        // exchange fails, seen becomes 4 and nothing is written.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        release.wait();
        --running;
        return item * 10;
    });
    opener.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // Exactly 4 proves two things: more would break the limit, and fewer would mean the slots were
    // not used in parallel.
    EXPECT_EQ(most.load(), 4);
    EXPECT_TRUE(released.load());
}

TEST(RunBounded, FirstFailureAbortsTheOthersAndStartsNoMore) {
    std::mutex mutex;
    std::vector<int> started;
    auto result = run_bounded(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}, 4,
                              [&](int item, const CancelToken& token) -> std::expected<int, Failed> {
                                  {
                                      std::lock_guard lock(mutex);
                                      started.push_back(item);
                                  }
                                  // Item 2 belongs to the first wave of four, so it fails while
                                  // the other started items are still waiting for the abort.
                                  if (item == 2) return std::unexpected(Failed{item});
                                  wait_for_abort(token);
                                  return std::unexpected(Failed{-1});  // aborted: not the first failure
                              });
    ASSERT_FALSE(result.has_value());
    // Index 0 is the callback's own error. Failed{-1} from the aborted items arrives later and
    // must not replace Failed{2}.
    ASSERT_EQ(result.error().index(), 0u);
    EXPECT_EQ(std::get<0>(result.error()), Failed{2});
    std::lock_guard lock(mutex);
    // Items 0 to 3 fit under the limit and may start. Item 4 would need a freed slot, and a slot
    // is freed only by the failure or by the abort that follows it.
    for (const int item : started) EXPECT_LT(item, 4) << "item " << item << " started after the failure";
}

TEST(RunBounded, ThrowingTaskFailsTheRunAsAPanic) {
    auto result = run_bounded(std::vector<int>{0, 1, 2}, 2,
                              [](int item, const CancelToken& token) -> std::expected<void, Failed> {
                                  if (item == 1) throw std::runtime_error("panic");
                                  // Item 0 fills the second slot until it is aborted, so the run
                                  // can end only if the panic in item 1 cancels its sibling.
                                  if (item == 0) wait_for_abort(token);
                                  return {};
                              });
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().index(), 1u);
    EXPECT_TRUE(std::get<1>(result.error()).is_panic());
}

TEST(RunBounded, CancelledParentStartsNothing) {
    CancelToken cancel;
    cancel.cancel();
    std::atomic<int> ran{0};
    auto result = run_bounded(
        std::vector<int>{1, 2}, 4,
        [&](int, const CancelToken&) -> std::expected<void, Failed> {
            ++ran;
            return {};
        },
        cancel);
    ASSERT_FALSE(result.has_value());
    // A run that was cancelled before it began reports this through the task error alternative, as
    // no callback ran to produce a Failed.
    EXPECT_TRUE(std::get<1>(result.error()).is_cancelled());
    EXPECT_EQ(ran.load(), 0);
}

TEST(RunBounded, NoItemsIsAnEmptySuccess) {
    auto result =
        run_bounded(std::vector<int>{}, 4, [](int, const CancelToken&) -> std::expected<int, Failed> { return 1; });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());
}

}  // namespace
}  // namespace marlin::runtime
