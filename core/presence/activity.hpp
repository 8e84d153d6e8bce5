// The Rich Presence activity shown for each state of the player.
#pragma once

#include "core/json/value.hpp"
#include "core/presence/config.hpp"
#include "core/presence/presence_state.hpp"

namespace marlin::presence {

// An object whose members stand in ascending key order at every level, as
// Discord is sent them: "assets", "buttons" (only when a button is
// accepted), "details", "state", "timestamps" (InGame only), "type".
json::Value build_activity(const Config& config, const PresenceState& state);

}  // namespace marlin::presence
