// A caller that stops waiting never cuts a session operation in half.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/session/session_fixture.hpp"

namespace marlin::session::testing {
namespace {

using namespace std::chrono_literals;

// Answers the refresh with `pair` once the gate opens.
test::Handler held_refresh(std::shared_ptr<test::Gate> gate, std::string pair) {
    // The handler keeps its own copies of the gate and the pair, because it runs after this
    // function has returned. Until the gate opens the refresh stays in flight.
    return [gate, pair](const test::RecordedRequest&) {
        gate->wait();
        return FakeLauncherApi::json(200, pair);
    };
}

// Cancelling frees the caller but not the operation: a refresh already at the server carries on,
// and its new pair must be kept although nobody waits for it.
TEST_F(SessionTest, AnAbandonedRefreshStillCompletes) {
    sign_in(true);
    clock.advance(885s);
    auto gate = std::make_shared<test::Gate>();
    // Two different tokens, so that the checks below can tell the access token in the header from
    // the refresh token in the store.
    const std::string access = FakeSessionApi::token('n');
    const std::string refresh = FakeSessionApi::token('m');
    server.on("POST", "refresh", held_refresh(gate, FakeSessionApi::pair_json(access, refresh)));
    server.on("GET", "me", FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe)));

    runtime::CancelToken cancel;
    const std::size_t before = server.request_count();
    // Starts as a failure with another code, so a result that was never assigned cannot pass for
    // the abandoned one.
    Result<models::Me> abandoned = models::fail(Code::VALIDATION);
    std::thread caller([&] { abandoned = session->me(cancel); });
    // The cancel must come after the refresh has reached the server. Before that it could stop an
    // operation that had not begun, which is another case.
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    cancel.cancel();
    // The caller is back while the refresh is still held by the server.
    caller.join();
    // A closed gate proves that the caller came back without the server's answer.
    EXPECT_FALSE(gate->is_open());
    ASSERT_FALSE(abandoned);
    EXPECT_EQ(abandoned.error(), SessionManager::abandoned());

    gate->open();
    // The refresh ran to the end: its pair is in place and remembered.
    ASSERT_TRUE(session->me());
    EXPECT_EQ(count("POST", "refresh"), 1u);
    EXPECT_EQ(server.requests("GET", "me").back().header("Authorization"), "Bearer " + access);
    EXPECT_EQ(store->stored()->view(), refresh);
    EXPECT_EQ(expired_count(), 0);
}

// The caller has gone, so the session's destructor is the last thing that can wait for the
// refresh. If it did not, the new token might never reach the store, which outlives the session
// here.
TEST_F(SessionTest, DestroyingTheSessionWaitsForAnAbandonedOperation) {
    sign_in(true);
    clock.advance(885s);
    auto gate = std::make_shared<test::Gate>();
    const std::string refresh = FakeSessionApi::token('m');
    server.on("POST", "refresh", held_refresh(gate, FakeSessionApi::pair_json(refresh, refresh)));

    runtime::CancelToken cancel;
    const std::size_t before = server.request_count();
    std::thread caller([&] { (void)session->authorised_get("x", cancel); });
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    cancel.cancel();
    caller.join();
    // The gate must open before the reset: the destructor waits for the refresh, and the refresh
    // waits for the gate.
    gate->open();
    session.reset();
    EXPECT_EQ(store->stored()->view(), refresh);
}

// Unlike a running operation, one that is still queued for the lock is dropped whole when
// cancelled, with no step of it carried out.
TEST_F(SessionTest, CancelledWhileWaitingForTheLockGivesUp) {
    sign_in();
    clock.advance(885s);
    auto gate = std::make_shared<test::Gate>();
    server.on("POST", "refresh",
              held_refresh(gate, FakeSessionApi::pair_json(FakeSessionApi::token('n'), FakeSessionApi::token('m'))));
    server.on("GET", "accounts", FakeLauncherApi::json(200, std::string(FakeSessionApi::kAccounts)));

    const std::size_t before = server.request_count();
    std::thread holder([&] { EXPECT_TRUE(session->accounts()); });
    ASSERT_TRUE(server.wait_for_requests(before + 1));

    runtime::CancelToken cancel;
    Result<void> waiting = models::fail(Code::VALIDATION);
    std::thread caller([&] { waiting = session->logout(cancel); });
    while (session->lock_waiters() < 1) std::this_thread::yield();
    // The loop above has seen a waiter, so the cancel reaches a logout that is already queued
    // rather than one still starting.
    cancel.cancel();
    caller.join();
    EXPECT_EQ(code_of(waiting), "OFFLINE");
    gate->open();
    holder.join();

    // The logout never ran: still signed in, nothing revoked.
    EXPECT_TRUE(session->accounts());
    EXPECT_EQ(count("POST", "logout"), 0u);
    EXPECT_EQ(store->remove_calls(), 1);  // the sign-in's own

    // Here the lock is free, so this logout could have run at once. A token cancelled beforehand
    // must stop it all the same.
    runtime::CancelToken already;
    already.cancel();
    EXPECT_EQ(code_of(session->logout(already)), "OFFLINE");
    EXPECT_TRUE(session->accounts());
}

}  // namespace
}  // namespace marlin::session::testing
