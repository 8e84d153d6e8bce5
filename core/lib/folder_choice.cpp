/*
 * Runs the folder dialog for one edition and stores the result only if conditions that may have
 * changed while it was open still hold. Both choosers go the same way: refuse early if an updater
 * is busy, ask through pick, take the other edition's permit, compare the folders with
 * independent_of, and hand over to store, which also refreshes the updater's status. An error ends
 * the sequence at once, and a cancelled dialog ends it with an empty value and nothing stored.
 */
#include "core/lib/folder_choice.hpp"

#include <filesystem>
#include <string_view>

#include "core/game/folder_dialog.hpp"

namespace marlin::lib {

namespace {

using Choice = Result<std::optional<models::GameSettings>>;

// The dialog opens in the edition's folder; its title and buttons are in the
// launcher's language.
Result<std::optional<std::filesystem::path>> pick(platform::FolderPicker* picker, std::string_view title,
                                                  models::Language language, game::GameManager& edition) {
    if (picker == nullptr) return models::fail(Code::GAME_FOLDER_UNSAFE);
    return game::GameManager::pick_folder_blocking(
        *picker, game::folder_request(title, language, edition.settings().gameFolder));
}

// The chosen folder and the other edition's stored one must not overlap.
Result<void> independent_of(game::GameManager& other, const std::filesystem::path& chosen) {
    const models::GameSettings settings = other.settings();
    // An edition without a stored folder has nothing to overlap with, so any choice passes.
    if (!settings.gameFolder) return {};
    return game::GameManager::check_folders_independent(chosen, *settings.gameFolder);
}

// Stores the folder and gives the edition's updater a fresh status for it.
Choice store(game::GameManager& target, updater::Updater& updater, const std::filesystem::path& chosen) {
    auto changed = target.set_game_folder(chosen);
    // A refused folder returns here, before the reset, so the updater's status still describes the
    // folder in use.
    if (!changed) return std::unexpected(changed.error());
    updater.status.reset_status_for_folder(updater.job_permit);
    return std::optional<models::GameSettings>(std::move(*changed));
}

}  // namespace

Choice choose_game_folder(game::GameManager& game, updater::Updater& updater, test_client::TestClient& test,
                          platform::FolderPicker* picker) {
    if (updater.is_busy()) return models::fail(Code::UPDATE_BUSY);
    const models::Language language = game.language();
    auto chosen = pick(picker, game::game_folder_title(language), language, game);
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen) return std::nullopt;

    // `other` has to live until the return: it holds the permit through the overlap check and
    // through store, so the folder compared against cannot change in between.
    auto other = test.manager.ensure_no_game_running();
    if (!other) return std::unexpected(other.error());
    if (auto apart = independent_of(test.manager, **chosen); !apart) return std::unexpected(apart.error());
    // The first check only spares the player a useless dialog; this one decides, since a job may
    // have started while it was open.
    if (updater.is_busy()) return models::fail(Code::UPDATE_BUSY);
    return store(game, updater, **chosen);
}

Choice choose_test_client_folder(session::SessionManager& session, test_client::TestClient& client,
                                 game::GameManager& game, updater::Updater& updater, platform::FolderPicker* picker) {
    updater::Updater& own = *client.updater;
    if (auto live = session.ensure_session(); !live) return std::unexpected(live.error());
    // Both updaters must be idle here, whereas choose_game_folder looks only at the one it was
    // given.
    if (own.is_busy() || updater.is_busy()) return models::fail(Code::UPDATE_BUSY);
    const models::Language language = game.language();
    auto chosen = pick(picker, game::test_client_folder_title(language), language, client.manager);
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen) return std::nullopt;

    // The dialog may have stayed open for long.
    if (auto live = session.ensure_session(); !live) return std::unexpected(live.error());
    auto other = game.ensure_no_game_running();
    if (!other) return std::unexpected(other.error());
    if (own.is_busy() || updater.is_busy()) return models::fail(Code::UPDATE_BUSY);
    if (auto apart = independent_of(game, **chosen); !apart) return std::unexpected(apart.error());
    return store(client.manager, own, **chosen);
}

}  // namespace marlin::lib
