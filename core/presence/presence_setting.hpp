// The player's Discord presence setting, as the settings command changes
// it: stored in the K208 configuration ("launcher.json"), saved, and only
// after a successful save given to the presence service. The service is
// told while the configuration lock is still held, so two quick changes
// reach it in the order of their saves and it always ends on the flag that
// the file holds.
#pragma once

#include "core/game/game_manager.hpp"
#include "core/models/error_record.hpp"
#include "core/presence/presence.hpp"

namespace marlin::presence {

// The flag now stored; when the save fails ("GAME_CONFIG") the previous
// flag is put back and the service is not told.
Result<bool> store_presence_setting(game::GameManager& game, Presence& presence, bool enabled);

}  // namespace marlin::presence
