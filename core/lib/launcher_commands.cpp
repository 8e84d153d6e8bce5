// The launcher's own commands: its information and settings, the notices,
// and its self-update.
#include "core/game/game_manager.hpp"
#include "core/lib/commands.hpp"
#include "core/lib/config_change.hpp"
#include "core/lib/language_setting.hpp"
#include "core/lib/third_party_notices.hpp"
#include "core/models/account_id.hpp"
#include "core/models/launcher_info.hpp"
#include "core/presence/presence.hpp"
#include "core/presence/presence_setting.hpp"
#include "core/self_update/install_launcher_update.hpp"
#include "core/self_update/self_updater.hpp"
#include "core/settings/start_with_login.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/updater.hpp"

namespace marlin::lib::commands {

void check_launcher_update(CommandCall& call) {
    auto updater = call.service<self_update::SelfUpdater>("updater");
    if (!updater) return;
    call.answer(updater->check());
}

void install_launcher_update(CommandCall& call) {
    auto found = call.services<game::GameManager, test_client::TestClient, self_update::SelfUpdater, updater::Updater>(
        {"game", "test", "updater", "client"});
    if (!found) return;
    auto& [game, test, updater, client] = *found;
    call.answer(self_update::install_launcher_update(game, test.manager, client, *test.updater, updater));
}

void launcher_update_status(CommandCall& call) {
    if (auto updater = call.service<self_update::SelfUpdater>("updater")) call.resolve(updater->status());
}

void launcher_info(CommandCall& call) {
    auto game = call.service<game::GameManager>("game");
    if (!game) return;
    models::LauncherInfo info;
    info.discordRichPresence = game->read_state();
    auto autostart = startup::is_start_with_windows();
    // A failed autostart query rejects the whole call, so the page never gets a record with a
    // guessed startWithWindows.
    if (!autostart) return call.reject(autostart.error());
    info.version = call.shell().settings.self_update.current_version;
    info.startWithWindows = *autostart;
    info.language = game->language();
    info.configurationRecovered = game->recovery_flag;
    call.resolve(info);
}

void set_language(CommandCall& call) {
    auto found = call.services<game::GameManager, TrayMenuItems>({"game", "native"});
    if (!found) return;
    auto& [game, tray] = *found;
    auto language = call.language("language");
    if (!language) return;
    call.answer(change_language(game, tray, *language));
}

void set_discord_presence(CommandCall& call) {
    auto found = call.services<game::GameManager, presence::Presence>({"game", "presence"});
    if (!found) return;
    auto& [game, presence] = *found;
    auto enabled = call.boolean("enabled");
    if (!enabled) return;
    call.answer(presence::store_presence_setting(game, presence, *enabled));
}

void set_start_with_windows(CommandCall& call) {
    // No service is looked up: the setting goes through the startup functions alone, the same ones
    // launcher_info reads it back with.
    auto enabled = call.boolean("enabled");
    if (!enabled) return;
    call.answer(startup::set_start_with_windows(*enabled));
}

// The notices come as finished JSON, so they go to resolve_json instead of resolve, to which the
// other commands give values.
void third_party_licenses(CommandCall& call) { call.resolve_json(third_party_notices_json()); }

void remember_account(CommandCall& call) {
    auto game = call.service<game::GameManager>("game");
    if (!game) return;
    auto account = call.text("gameAccountId");
    if (!account) return;
    // Checked before the lock is tried, so an invalid id answers VALIDATION even while the
    // configuration is in use, and never reaches the file.
    if (!models::is_account_id(*account)) return call.reject(ErrorRecord::of(Code::VALIDATION));
    // The letters are kept in the case received.
    auto config = game->config_lock.try_lock();
    // The lock is tried, never waited for. Unlike set_client_flag, this command takes no launch
    // permit.
    if (!config) return call.reject(ErrorRecord::of(Code::GAME_LAUNCH_BUSY));
    game::Config& record = **config;
    // The new id is moved into the field; if saving fails, save_change restores the previous id in
    // memory before the lock goes.
    Result<void> saved = save_change(*game, record, record.settings.lastAccountId, std::move(*account));
    // Releases the lock before answering, so that the answer does not run under it; `record` must
    // not be used from here on.
    config.reset();
    call.answer(saved);
}

}  // namespace marlin::lib::commands
