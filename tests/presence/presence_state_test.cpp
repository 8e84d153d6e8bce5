/*
 * Checks when two presence states count as equal, and how a state is derived from whether the game
 * runs and from the texts of the update status. Equality decides whether a change is worth
 * publishing.
 */
#include "core/presence/presence_state.hpp"

#include <gtest/gtest.h>

namespace marlin::presence {
namespace {

TEST(PresenceState, EqualityLooksAtTheStartOnlyInGame) {
    EXPECT_EQ((PresenceState{PresenceState::InGame, 1'700'000'000}),
              (PresenceState{PresenceState::InGame, 1'700'000'000}));
    EXPECT_NE((PresenceState{PresenceState::InGame, 1'700'000'000}),
              (PresenceState{PresenceState::InGame, 1'700'000'060}));
    // The start times 1 and 2 differ but have no meaning outside a game, so they must not make a
    // difference.
    EXPECT_EQ((PresenceState{PresenceState::Updating, 1}), (PresenceState{PresenceState::Updating, 2}));
    EXPECT_NE((PresenceState{PresenceState::Updating}), (PresenceState{PresenceState::Downloading}));
}

TEST(PresenceState, DerivedFromTheGameAndTheUpdate) {
    struct Case {
        bool running;
        const char* phase;
        const char* client_action;
        const char* verification;
        PresenceState expected;
    };
    // A running game wins over any update. While downloading or installing, the client action
    // decides and not the phase: "installing" with "download" is Downloading, "downloading" with
    // "install" is Updating. Verifying needs both "checking" and "active". Phases are compared
    // exactly, so "Checking" falls back to InLauncher.
    const Case cases[] = {
        {true, "downloading", "download", "waiting", {PresenceState::InGame, 1'700'000'000}},
        {false, "checking", "verify", "active", {PresenceState::Verifying}},
        {false, "checking", "verify", "waiting", {PresenceState::InLauncher}},
        {false, "downloading", "download", "waiting", {PresenceState::Downloading}},
        {false, "downloading", "install", "waiting", {PresenceState::Updating}},
        {false, "installing", "download", "waiting", {PresenceState::Downloading}},
        {false, "installing", "update", "waiting", {PresenceState::Updating}},
        {false, "Checking", "verify", "active", {PresenceState::InLauncher}},
        {false, "idle", "download", "active", {PresenceState::InLauncher}},
        {false, "ready", "download", "complete", {PresenceState::InLauncher}},
        {false, "paused", "download", "active", {PresenceState::InLauncher}},
    };
    for (const Case& c : cases) {
        models::UpdateStatus status;
        status.phase = c.phase;
        status.clientAction = c.client_action;
        status.verificationState = c.verification;
        // The start time is passed even when the game is not running. The expected rows can leave
        // it out because equality ignores it there.
        const PresenceState got = derive_state(c.running, 1'700'000'000, status);
        EXPECT_EQ(got, c.expected) << c.phase << " " << c.client_action << " " << c.verification;
        EXPECT_EQ(got.kind, c.expected.kind);
    }
}

}  // namespace
}  // namespace marlin::presence
