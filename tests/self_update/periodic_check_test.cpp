/*
 * Runs periodic_check_loop on its own thread with a clock that the test moves by hand, and counts
 * the release documents fetched. Each step waits for a request or for the loop to sleep on the
 * clock before time moves on.
 */
#include "core/self_update/periodic_check.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "self_update_harness.hpp"

namespace marlin::self_update {
namespace {

using PeriodicCheck = SelfUpdateHarness;

TEST_F(PeriodicCheck, ChecksAtOnceThenOncePerPeriod) {
    server.answer_document(
        test::Reply::json(200, R"({"version":"0.1.0","url":"https://127.0.0.1/x","signature":"s"})"));
    runtime::CancelToken stop;
    SelfUpdater& u = updater();
    std::thread loop([&] { periodic_check_loop(u, stop); });

    ASSERT_TRUE(server.api().wait_for_requests(1));
    clock.wait_for_waiters(1);  // waiting for the next tick
    EXPECT_EQ(u.status().phase, SelfUpdatePhase::current);

    // 299 s after the first check nothing may happen; one second more completes the period of 300
    // s.
    clock.advance(std::chrono::seconds(299));
    clock.wait_for_waiters(1);
    EXPECT_EQ(server.document_requests(), 1u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(server.api().wait_for_requests(2));
    clock.wait_for_waiters(1);

    // Ticks missed meanwhile are not made up: a jump of three periods
    // gives one check.
    clock.advance(std::chrono::seconds(900));
    // Making up all three ticks would bring the total to 5 requests instead of 3.
    ASSERT_TRUE(server.api().wait_for_requests(3));
    clock.wait_for_waiters(1);
    EXPECT_EQ(server.document_requests(), 3u);

    // Without the cancel the loop would go on waiting for ticks and join() would not return.
    stop.cancel();
    loop.join();
}

TEST_F(PeriodicCheck, ATickWithinTheGapOfAnotherCheckDoesNothing) {
    server.answer_document(
        test::Reply::json(200, R"({"version":"0.1.0","url":"https://127.0.0.1/x","signature":"s"})"));
    settings.check_period = std::chrono::seconds(30);
    runtime::CancelToken stop;
    SelfUpdater& u = updater();
    std::thread loop([&] { periodic_check_loop(u, stop); });
    ASSERT_TRUE(server.api().wait_for_requests(1));
    clock.wait_for_waiters(1);
    // The second check comes at 60 s, not at 30 s.
    clock.advance(std::chrono::seconds(30));  // a tick, but only 30 s since the check
    clock.wait_for_waiters(1);
    EXPECT_EQ(server.document_requests(), 1u);
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(server.api().wait_for_requests(2));
    stop.cancel();
    loop.join();
}

}  // namespace
}  // namespace marlin::self_update
