// Changing the interface language: the tray menu is relabelled first, then
// the language is stored in "launcher.json", under the menu's lock; either
// failure puts the previous labels back and leaves the file as it was.
#pragma once

#include "core/game/game_manager.hpp"
#include "core/lib/tray.hpp"
#include "core/models/error_record.hpp"
#include "core/models/language.hpp"

namespace marlin::lib {

// The language now stored. A label that cannot be set changes nothing
// stored and answers "SERVICE_UNAVAILABLE": nothing failed to save. A failed
// save answers "GAME_CONFIG". Takes the menu's lock before the K208
// configuration lock, and nothing takes them the other way.
Result<models::Language> change_language(game::GameManager& game, TrayMenuItems& tray, models::Language language);

}  // namespace marlin::lib
