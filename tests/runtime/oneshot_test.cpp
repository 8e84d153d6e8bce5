/*
 * Checks a channel that carries a single value from one sender to one receiver. Each end notices
 * when the other is destroyed: the receiver gets sender_dropped, and the sender's send() returns
 * false. Receiving can also end by time-out or cancellation, and neither closes the channel.
 */
#include "core/runtime/oneshot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/runtime/fake_clock.hpp"

namespace marlin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Oneshot, DeliversOneValueAcrossThreads) {
    auto [tx, rx] = Oneshot<std::string>::channel();
    std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("pid 4242")); });
    auto got = rx.recv();
    sender.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "pid 4242");
    EXPECT_EQ(rx.try_recv().error(), RecvError::sender_dropped) << "the one value was taken";
}

TEST(Oneshot, SenderDroppedWithoutSendingIsReported) {
    {
        auto [tx, rx] = Oneshot<int>::channel();
        {
            // Moving the sender into a local that ends at once destroys it without a send.
            auto gone = std::move(tx);
        }
        EXPECT_EQ(rx.recv().error(), RecvError::sender_dropped);
    }
    {
        auto [tx, rx] = Oneshot<int>::channel();
        std::optional<RecvError> error;
        std::thread receiver([&, r = std::move(rx)]() mutable { error = r.recv().error(); });
        {
            auto gone = std::move(tx);
        }
        receiver.join();
        EXPECT_EQ(error, RecvError::sender_dropped) << "a waiting receiver is woken";
    }
}

TEST(Oneshot, SendToADroppedReceiverFails) {
    auto [tx, rx] = Oneshot<std::unique_ptr<int>>::channel();
    EXPECT_FALSE(tx.is_closed());
    {
        auto gone = std::move(rx);
    }
    EXPECT_TRUE(tx.is_closed());
    // False because no receiver is left to take the pointer.
    EXPECT_FALSE(tx.send(std::make_unique<int>(1)));
}

TEST(Oneshot, TryRecvSeesEmptyThenTheValue) {
    auto [tx, rx] = Oneshot<int>::channel();
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
    EXPECT_TRUE(tx.send(9));
    // The refused second send leaves the first value in place, and 9 is what arrives.
    EXPECT_FALSE(tx.send(10)) << "a sender sends once";
    EXPECT_EQ(rx.try_recv().value(), 9);
}

TEST(Oneshot, TimedReceiveFollowsTheClockAndCancellation) {
    FakeMonotonicClock clock;
    auto [tx, rx] = Oneshot<int>::channel();
    std::optional<RecvError> error;
    std::thread receiver([&] { error = rx.recv_for(2s, clock).error(); });
    // If the clock moved before the receiver slept, its deadline would be counted from the later
    // time, nothing would reach it, and the join would hang.
    clock.wait_for_waiters(1);
    clock.advance(2s);
    receiver.join();
    EXPECT_EQ(error, RecvError::timed_out);

    CancelToken token;
    token.cancel();
    // The same receiver is used after its time-out. With nothing sent yet the cancelled token
    // decides; after the send, the value does.
    EXPECT_EQ(rx.recv(token).error(), RecvError::cancelled);
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.recv(token).value(), 1) << "a value that is there wins over the cancellation";
}

}  // namespace
}  // namespace marlin::runtime
