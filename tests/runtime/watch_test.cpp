/*
 * Covers the Watch channel, in which a sender publishes a value with a version and each receiver
 * remembers the version it saw last. A wait returns when an unseen version exists, the sender is
 * gone, the token is cancelled or the time is up. Several tests start a thread that may reach its
 * wait before or after the event, and the expected status is the same either way. Timed waits use
 * the fake clock and need the waiter to be blocked before time moves.
 */
#include "core/runtime/watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/runtime/fake_clock.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Watch, ReceiverWakesOnEverySendEvenWithTheSameValue) {
    Watch<bool> paused(false);
    Watch<int> ack(0);
    // Both receivers subscribe before the first send, so no round can be missed.
    auto rx = paused.subscribe();
    auto acks = ack.subscribe();
    constexpr int kRounds = 200;
    std::thread receiver([&] {
        for (int i = 1; i <= kRounds; ++i) {
            if (rx.wait_changed() != WatchStatus::changed) return;
            ack.send(i);
        }
    });
    for (int i = 1; i <= kRounds; ++i) {
        paused.send(true);  // the same value every time
        // The two threads go in lockstep. Without waiting for the acknowledgement, several sends
        // could merge into one wake-up and the receiver would count fewer than 200 rounds.
        ASSERT_EQ(acks.wait_changed(), WatchStatus::changed);
        ASSERT_EQ(acks.get(), i);
    }
    receiver.join();
    // The version grows by one per send, even though the value stayed true from the first round
    // on.
    EXPECT_EQ(paused.version(), static_cast<std::uint64_t>(kRounds));
}

TEST(Watch, SendsWhileNobodyWaitsAreNotLost) {
    FakeMonotonicClock clock;
    Watch<int> watch(0);
    auto rx = watch.subscribe();
    EXPECT_FALSE(rx.has_changed());
    watch.send(1);
    watch.send(2);
    EXPECT_TRUE(rx.has_changed());
    // An unseen version is already there, so this returns without blocking and marks the newest
    // version, 2, as seen.
    EXPECT_EQ(rx.wait_changed(), WatchStatus::changed);
    EXPECT_EQ(rx.get(), 2);
    EXPECT_FALSE(rx.has_changed()) << "both sends are seen at once";
    // A zero time-out acts as a poll: it returns although nobody moves the clock.
    EXPECT_EQ(rx.wait_for_change(0s, clock), WatchStatus::timed_out);
}

TEST(Watch, OneSendWakesEveryWaitingReceiver) {
    Watch<int> watch(0);
    // The vector is filled with copies of one receiver. Each copy tracks what it has seen by
    // itself, so one send counts as new for all three.
    std::vector<WatchReceiver<int>> receivers(3, watch.subscribe());
    // Starts from a status the test does not expect, so changed can come only from the wait
    // itself.
    std::vector<WatchStatus> results(3, WatchStatus::timed_out);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] { results[i] = receivers[i].wait_changed(); });
    }
    watch.send(7);
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i], WatchStatus::changed);
        EXPECT_EQ(receivers[i].get_and_mark_seen(), 7);
    }
}

TEST(Watch, NewReceiverWaitsForTheNextSend) {
    Watch<int> watch(0);
    watch.send(5);
    auto rx = watch.subscribe();
    // Subscribing marks the current version as seen, but the value 5 can still be read.
    EXPECT_FALSE(rx.has_changed());
    EXPECT_EQ(rx.get(), 5);
}

TEST(Watch, DroppedSenderClosesAfterTheLastUnseenVersion) {
    // The optional lets the test destroy the sender while its receivers live on.
    auto watch = std::make_optional<Watch<int>>(0);
    auto late = watch->subscribe();
    watch->send(3);
    // This receiver subscribes after the send of 3 and has nothing unseen, whereas late still has
    // that version to collect.
    auto waiting = watch->subscribe();
    WatchStatus status = WatchStatus::changed;
    std::thread waiter([&] { status = waiting.wait_changed(); });
    watch.reset();
    waiter.join();
    EXPECT_EQ(status, WatchStatus::closed);

    // An unseen version takes precedence over the closed state; the next wait, with nothing left
    // to see, reports closed.
    EXPECT_EQ(late.wait_changed(), WatchStatus::changed) << "the send before the drop is still delivered";
    EXPECT_EQ(late.get(), 3);
    EXPECT_EQ(late.wait_changed(), WatchStatus::closed);
}

TEST(Watch, TimedWaitEndsWhenTheFakeClockPassesTheTimeOut) {
    FakeMonotonicClock clock;
    Watch<int> watch(0);
    auto rx = watch.subscribe();
    WatchStatus status = WatchStatus::changed;
    std::thread waiter([&] { status = rx.wait_for_change(5s, clock); });
    // The 5 s count from the moment the wait begins. If the clock moved first, the waiter would
    // compute a deadline 5 s after the advance and never wake.
    clock.wait_for_waiters(1);
    clock.advance(5s);
    waiter.join();
    EXPECT_EQ(status, WatchStatus::timed_out);
}

TEST(Watch, CancelledWaitReturnsCancelled) {
    Watch<int> watch(0);
    auto rx = watch.subscribe();
    CancelToken token;
    WatchStatus status = WatchStatus::changed;
    std::thread waiter([&] { status = rx.wait_changed(token); });
    token.cancel();
    waiter.join();
    EXPECT_EQ(status, WatchStatus::cancelled);
}

TEST(Watch, SendIfModifiedPublishesOnlyWhatTheCallerChanged) {
    Watch<int> watch(1);
    auto rx = watch.subscribe();
    // The callback returns whether it changed the value. Here v is 1, so the comparison fails, the
    // assignment is skipped and no version is published.
    EXPECT_FALSE(watch.send_if_modified([](int& v) { return v == 2 && (v = 3, true); }));
    EXPECT_FALSE(rx.has_changed());
    EXPECT_EQ(watch.version(), 0u);
    // The value is now matched, the comma expression assigns 2 and yields true, and receivers are
    // notified.
    EXPECT_TRUE(watch.send_if_modified([](int& v) { return v == 1 && (v = 2, true); }));
    EXPECT_TRUE(rx.has_changed());
    EXPECT_EQ(rx.get_and_mark_seen(), 2);
}

TEST(Watch, WaitUntilADeadlineOfTheFakeClock) {
    FakeMonotonicClock clock;
    Watch<int> watch(0);
    auto rx = watch.subscribe();
    const auto deadline = clock.now() + 5s;
    WatchStatus status = WatchStatus::changed;
    std::thread waiter([&] { status = rx.wait_until_change(deadline, clock); });
    clock.wait_for_waiters(1);
    // The deadline is absolute, so the 4 s step must leave the waiter blocked and the further 1 s
    // completes it.
    clock.advance(4s);
    clock.advance(1s);
    waiter.join();
    EXPECT_EQ(status, WatchStatus::timed_out);
    // A change that is already there wins over a deadline already past.
    watch.send(1);
    EXPECT_EQ(rx.wait_until_change(deadline, clock), WatchStatus::changed);
}

}  // namespace
}  // namespace marlin::runtime
