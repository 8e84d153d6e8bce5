// The launcher's own commands: its information and settings, the notices,
// and its self-update.
#include "core/game/game_manager.hpp"
#include "core/lib/commands.hpp"
#include "core/lib/third_party_notices.hpp"
#include "core/models/launcher_info.hpp"
#include "core/presence/presence.hpp"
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
    if (!call.service<game::GameManager>("game") || !call.service<test_client::TestClient>("test") ||
        !call.service<self_update::SelfUpdater>("updater") || !call.service<updater::Updater>("client")) {
        return;
    }
    call.unavailable();
}

void launcher_update_status(CommandCall& call) {
    if (auto updater = call.service<self_update::SelfUpdater>("updater")) call.resolve(updater->status());
}

void launcher_info(CommandCall& call) {
    auto game = call.service<game::GameManager>("game");
    if (!game) return;
    auto autostart = startup::is_start_with_windows();
    if (!autostart) return call.reject(autostart.error());
    models::LauncherInfo info;
    info.discordRichPresence = game->read_state();
    info.version = call.shell().settings.self_update.current_version;
    info.startWithWindows = *autostart;
    info.language = game->language();
    info.configurationRecovered = game->recovery_flag;
    call.resolve(info);
}

void set_language(CommandCall& call) {
    if (!call.service<game::GameManager>("game") || !call.service<TrayMenuItems>("native")) return;
    if (!call.language("language")) return;
    call.unavailable();
}

void set_discord_presence(CommandCall& call) {
    if (!call.service<game::GameManager>("game") || !call.service<presence::Presence>("presence")) return;
    if (!call.boolean("enabled")) return;
    call.unavailable();
}

void set_start_with_windows(CommandCall& call) {
    auto enabled = call.boolean("enabled");
    if (!enabled) return;
    call.answer(startup::set_start_with_windows(*enabled));
}

void third_party_licenses(CommandCall& call) { call.resolve_json(third_party_notices_json()); }

void remember_account(CommandCall& call) {
    if (!call.service<game::GameManager>("game")) return;
    if (!call.text("gameAccountId")) return;
    call.unavailable();
}

}  // namespace marlin::lib::commands
