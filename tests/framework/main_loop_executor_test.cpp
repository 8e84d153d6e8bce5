/*
 * Checks that work posted to the main loop executor waits for the default GLib main context to be
 * turned, and that a call can be settled once only. The executor tests post first and then turn
 * the context themselves on the test's thread, which therefore counts as the loop's thread. The
 * responder test uses a fake executor instead and runs its queue by hand.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "core/framework/invocation.hpp"
#include "core/framework/main_loop_executor.hpp"
#include "framework/main_context_wait.hpp"
#include "support/fake_executor.hpp"

namespace marlin {
namespace {

using test_support::iterate_until;

TEST(MainLoopExecutor, RunsWorkFromEveryThreadOnTheLoopInPostingOrder) {
    framework::MainLoopExecutor executor;
    const auto loop_thread = std::this_thread::get_id();
    std::map<int, std::vector<int>> seen;  // touched on the loop's thread only
    std::atomic<int> ran{0};
    bool off_loop = false;

    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                executor.post([&, t, i] {
                    if (std::this_thread::get_id() != loop_thread) off_loop = true;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    // The context is not turned before every poster has finished, so the zero below holds however
    // the threads interleave.
    for (auto& p : posters) p.join();
    // Posting never ran anything on the poster's stack.
    EXPECT_EQ(ran.load(), 0);
    iterate_until([&] { return ran.load() == 1000; });
    EXPECT_EQ(ran.load(), 1000);
    EXPECT_FALSE(off_loop);
    // Order is checked per poster only; how the four sequences interleave is left open.
    for (const auto& [thread, order] : seen) {
        std::vector<int> expected(250);
        for (int i = 0; i < 250; ++i) expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(order, expected) << "thread " << thread;
    }
}

TEST(MainLoopExecutor, FailingWorkDoesNotStopTheRestAndClosingDropsWhatIsLeft) {
    framework::MainLoopExecutor executor;
    int ran = 0;
    executor.post([] { throw std::runtime_error("posted work failed on purpose"); });
    executor.post([&] { ++ran; });
    // The count reaches 1 only if the exception thrown by the first item does not keep the second
    // from running.
    iterate_until([&] { return ran == 1; });
    EXPECT_EQ(ran, 1);

    executor.post([&] { ++ran; });
    executor.close();
    executor.post([&] { ++ran; });
    // One item was queued before the close and one after it; these non-blocking turns would run
    // either if it were still pending.
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(ran, 1);
}

TEST(Responder, RacingAnswersSettleTheCallOnce) {
    auto executor = std::make_shared<test_support::FakeExecutor>();
    auto answers = std::make_shared<std::vector<framework::Answer>>();
    framework::Responder responder("get_status", [answers](framework::Answer a) { answers->push_back(a); }, executor);
    std::atomic<int> won{0};
    {
        std::vector<std::thread> racers;
        for (int t = 0; t < 8; ++t) {
            racers.emplace_back([&, t] {
                // Odd racers resolve and even ones refuse, so 3 resolves with "3" while 4 refuses
                // with "t4"; both calls return whether they settled it.
                if (t % 2 ? responder.resolve(std::to_string(t)) : responder.refuse("t" + std::to_string(t))) ++won;
            });
        }
        for (auto& r : racers) r.join();
    }
    // The settled state must survive the move, so a late answer through the new owner is turned
    // down too.
    framework::Responder moved = std::move(responder);
    EXPECT_FALSE(moved.resolve("late"));
    executor->run_all();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(answers->size(), 1u);
}

}  // namespace
}  // namespace marlin
