// Choosing an edition's game folder in the folder dialog. While the dialog
// is open nothing is held, so every condition is looked at again once the
// player has chosen; from the other edition's check on, that edition's
// launch permit is held until the choice is stored or refused, so it cannot
// start a launch, a job or a folder change of its own meanwhile.
#pragma once

#include <optional>

#include "core/game/game_manager.hpp"
#include "core/models/error_record.hpp"
#include "core/models/game_settings.hpp"
#include "core/platform/folder_picker.hpp"
#include "core/session/session_manager.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/updater.hpp"

namespace marlin::lib {

// The K208 folder; its dialog's title follows the stored language. None
// when the player cancelled. `picker` none: a dialog without a result.
Result<std::optional<models::GameSettings>> choose_game_folder(game::GameManager& game, updater::Updater& updater,
                                                               test_client::TestClient& test,
                                                               platform::FolderPicker* picker);

// The K740 folder, for a signed-in player: the session is checked before
// the dialog and again after it.
Result<std::optional<models::GameSettings>> choose_test_client_folder(session::SessionManager& session,
                                                                      test_client::TestClient& client,
                                                                      game::GameManager& game,
                                                                      updater::Updater& updater,
                                                                      platform::FolderPicker* picker);

}  // namespace marlin::lib
