// What the player is doing, as the Discord profile shows it, and the value
// that the presence service publishes to its worker.
#pragma once

#include <cstdint>

#include "core/models/progress_records.hpp"

namespace marlin::presence {

struct PresenceState {
    enum Kind : std::uint8_t { InLauncher = 0, Downloading = 1, Updating = 2, Verifying = 3, InGame = 4 };

    Kind kind = InLauncher;
    // Unix seconds at which the earliest running game client was created;
    // meaningful for InGame only.
    std::uint64_t started = 0;

    // `started` counts only for InGame, so a stale time carried by another
    // state never makes two equal states differ.
    friend bool operator==(const PresenceState& a, const PresenceState& b) noexcept {
        return a.kind == b.kind && (a.kind != InGame || a.started == b.started);
    }
};

struct PresenceControl {
    PresenceState state;
    // The player's Discord presence setting.
    bool enabled = false;
    // Set once when the process stops; never cleared.
    bool stopped = false;
};

// A running game client wins over any update; `started` is read only when
// `running`. Phases and states are compared exactly, case included.
PresenceState derive_state(bool running, std::uint64_t started, const models::UpdateStatus& status);

}  // namespace marlin::presence
