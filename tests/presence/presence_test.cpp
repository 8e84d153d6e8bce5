/*
 * Tests the Presence service as its callers see it: which calls count as changes, and how shutdown
 * behaves in the different situations of the worker. The harness supplies a fake Discord and a
 * fake clock and can hold the worker in a chosen state. Shutdown times are measured on the real
 * clock, because the fake one stands still unless a test moves it.
 */
#include "core/presence/presence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "presence_harness.hpp"
#include "support/time_factor.hpp"

namespace marlin::presence {
namespace {

using test::Harness;
using test::shows;
using test_support::FakeDiscord;
using namespace std::chrono_literals;
using test_support::scaled;

std::chrono::steady_clock::duration timed_shutdown(Presence& presence) {
    const auto started = std::chrono::steady_clock::now();
    presence.shutdown();
    return std::chrono::steady_clock::now() - started;
}

TEST(Presence, PublishesOnlyChanges) {
    Harness h;
    h.start(false);
    // The result tells whether anything changed. The service starts out as InLauncher, so setting
    // that again changes nothing.
    EXPECT_FALSE(h.presence->set_state({PresenceState::InLauncher}));
    EXPECT_TRUE(h.presence->set_state({PresenceState::Downloading}));
    EXPECT_FALSE(h.presence->set_state({PresenceState::Downloading}));
    EXPECT_TRUE(h.presence->set_state({PresenceState::InGame, 1'700'000'000}));
    EXPECT_FALSE(h.presence->set_state({PresenceState::InGame, 1'700'000'000}));
    EXPECT_TRUE(h.presence->set_state({PresenceState::InGame, 1'700'000'060}));
    EXPECT_EQ(h.presence->control().state, (PresenceState{PresenceState::InGame, 1'700'000'060}));

    EXPECT_FALSE(h.presence->set_enabled(false));
    EXPECT_TRUE(h.presence->set_enabled(true));
    EXPECT_TRUE(h.presence->set_enabled(false));
    EXPECT_TRUE(h.presence->set_enabled(true));
    EXPECT_TRUE(h.presence->control().enabled);
}

TEST(Presence, AfterShutdownOnlyTheFlagIsStored) {
    Harness h;
    h.start(false);
    h.wait_for(WorkerState::idle);
    h.presence->shutdown();
    EXPECT_EQ(h.count(WorkerState::ended), 1);
    // After shutdown a new state is refused and the old one stays, while the flag below is still
    // stored and reported as changed.
    EXPECT_FALSE(h.presence->set_state({PresenceState::Updating}));
    EXPECT_EQ(h.presence->control().state, PresenceState{});
    EXPECT_TRUE(h.presence->set_enabled(true));
    EXPECT_TRUE(h.presence->control().enabled);
    EXPECT_TRUE(h.presence->control().stopped);
    // Nobody is left to wait for.
    EXPECT_LT(timed_shutdown(*h.presence), scaled(100ms));
    EXPECT_EQ(h.discord.connections(), 0);
}

TEST(Presence, ShutdownWithinTheLimitWhileAHandshakeHangs) {
    Harness h;
    h.discord.listen(0, FakeDiscord::Handshake::silent);
    h.start(true);
    // Without this wait the shutdown could come before the handshake was sent and test something
    // else.
    ASSERT_TRUE(h.discord.wait_until([&] { return h.discord.frames().size() == 1; }));
    // The fake clock is not advanced, so the handshake cannot time out by itself; shutdown has to
    // interrupt it.
    EXPECT_LT(timed_shutdown(*h.presence), kShutdownLimit);
    EXPECT_EQ(h.count(WorkerState::ended), 1);
    EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.closed_by_client(1); }));
    EXPECT_TRUE(h.discord.commands().empty());
}

TEST(Presence, ShutdownWhileConnectedClearsTheActivityAndCloses) {
    Harness h;
    h.discord.listen(0);
    h.start(true);
    // The first activity must have arrived, so that the clearing write is the second command.
    h.commands(1);
    EXPECT_LT(timed_shutdown(*h.presence), kShutdownLimit);
    EXPECT_EQ(h.count(WorkerState::ended), 1);
    const auto all = h.commands(2);
    EXPECT_TRUE(shows(all[1], R"("activity":null)"));
    EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.closed_by_client(1); }));
}

TEST(Presence, AWorkerSlowerThanTheLimitIsAbortedAndSendsNothingMore) {
    Harness h;
    h.discord.listen(0);
    // The worker stops inside the observer and cannot react to the shutdown, which makes it slower
    // than the limit.
    h.hold_at(WorkerState::connected);
    h.start(true);
    h.wait_for(WorkerState::connected);
    std::thread exit([&] { h.presence->shutdown(); });
    // The worker is held, so the one waiter is the shutdown itself. Advancing before it waits
    // would start its limit at the later time, and it would not end.
    h.clock.wait_for_waiters(1);
    h.clock.advance(kShutdownLimit);
    exit.join();
    h.release();
    EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.closed_by_client(1); }));
    // Destroying the presence makes sure that the worker has finished, so the count and the empty
    // command list are final.
    h.presence.reset();
    EXPECT_EQ(h.count(WorkerState::ended), 1);
    EXPECT_TRUE(h.discord.commands().empty());
}

TEST(Presence, AWorkerThatEndedAtTheStartIsShutDownAtOnce) {
    Harness h;
    // With "0" as the application the worker ends by itself, before shutdown is called.
    h.start(true, builtin_config_text("0", "https://l2marlin.example/"));
    h.wait_for(WorkerState::ended);
    EXPECT_LT(timed_shutdown(*h.presence), scaled(100ms));
}

}  // namespace
}  // namespace marlin::presence
