#include "core/lib/setup.hpp"

#include "core/api/api_client.hpp"
#include "core/game/game_manager.hpp"
#include "core/lib/client_end_feed.hpp"
#include "core/lib/credential_label.hpp"
#include "core/lib/emitters.hpp"
#include "core/lib/presence_feed.hpp"
#include "core/lib/tray_handlers.hpp"
#include "core/presence/presence.hpp"
#include "core/runtime/spawn.hpp"
#include "core/self_update/periodic_check.hpp"
#include "core/self_update/progress_event.hpp"
#include "core/self_update/self_updater.hpp"
#include "core/session/session_manager.hpp"
#include "core/test_client/play_events.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/channel_wiring.hpp"
#include "core/updater/session_source.hpp"
#include "core/updater/updater.hpp"

namespace marlin::lib {

namespace {

using Step = std::expected<void, std::string>;

constexpr std::string_view kApiRefused = "Configuración de API no válida";

std::expected<std::filesystem::path, std::string> data_folder(const Shell& shell) {
    auto folder = shell.settings.data_folder();
    if (!folder) return std::unexpected("cannot resolve the application data folder: " + std::string(folder.error().what));
    return std::move(*folder);
}

std::expected<api::ApiClient, std::string> api_client(const Shell& shell) {
    // Plain HTTP is refused even for a loopback host.
    auto client =
        api::ApiClient::create(shell.settings.api_base, true, shell.settings.trust_anchors, shell.settings.api_limits);
    if (!client) return std::unexpected(std::string(kApiRefused));
    return std::move(*client);
}

}  // namespace

Step setup(Shell& shell) {
    ServiceRegistry& services = shell.services;
    runtime::AppHandle& app = *shell.app;

    auto folder = data_folder(shell);
    if (!folder) return std::unexpected(folder.error());
    auto game = game::GameManager::create(*folder / "launcher.json", *shell.settings.processes);
    if (!game) return std::unexpected("No se pudo leer la configuración del juego");
    auto manager = std::make_shared<game::GameManager>(std::move(*game));
    services.insert(manager);

    auto presence = std::make_shared<presence::Presence>(manager->read_state(), shell.settings.presence);
    services.insert(presence);

    const models::Language language = manager->language();
    auto menu = shell.tray->build_menu(tray_items(language));
    if (!menu) return std::unexpected(menu.error());
    services.insert(std::make_shared<TrayMenuItems>(*menu));
    if (shell.icon == nullptr) return std::unexpected("Falta el icono de la aplicación");
    TrayIconSpec icon{shell.icon, "L2 Marlin Launcher", *menu,
                      [&shell](std::string_view id) { on_tray_menu_event(shell, id); },
                      [&shell](const TrayIconEvent& event) { on_tray_icon_event(shell, event); }};
    if (auto built = shell.tray->build_icon(std::move(icon)); !built) return std::unexpected(built.error());

    auto session_api = api_client(shell);
    if (!session_api) return std::unexpected(session_api.error());
    auto portal_api = api_client(shell);
    if (!portal_api) return std::unexpected(portal_api.error());
    services.insert(std::make_shared<api::ApiClient>(std::move(*portal_api)));
    auto k208_api = api_client(shell);
    if (!k208_api) return std::unexpected(k208_api.error());

    folder = data_folder(shell);
    if (!folder) return std::unexpected(folder.error());
    auto k208 = updater::Updater::create(shell.settings.manifest_key, *folder / "updates", *shell.executor,
                                         emit_update_progress(app));
    if (!k208) return std::unexpected("La clave pública del manifest no es válida");
    // The edition runs no jobs today, but its engine is complete (its own
    // client and channel, no session), so turning it on changes nothing here.
    updater::connect_update_channel(*k208, std::move(*k208_api), nullptr, shell.settings.storage_host_suffix);
    services.insert(*k208);

    // In the language of the moment of saving: the player may change it
    // between a sign-in and the next refresh.
    auto credentials = shell.settings.open_credentials("L2 Marlin Launcher", session_api->base().href(),
                                                       [manager] { return credential_label(manager->language()); });
    if (!credentials) return std::unexpected("No se pudo preparar el almacén de claves del sistema");
    auto session = std::make_shared<session::SessionManager>(std::move(*session_api), std::move(*credentials),
                                                             *shell.executor, emit_session_expired(app),
                                                             shell.settings.session);
    services.insert(session);

    auto k740_api = api_client(shell);
    if (!k740_api) return std::unexpected(k740_api.error());
    folder = data_folder(shell);
    if (!folder) return std::unexpected(folder.error());
    auto k740 = updater::Updater::create(shell.settings.manifest_key, *folder / "updates-k740", *shell.executor,
                                         emit_test_update_progress(app));
    if (!k740) return std::unexpected("No se pudo preparar el actualizador K740");
    auto k740_session = std::make_shared<updater::SessionSource>(*session);
    auto k740_updater = updater::Updater::with_system_layout(std::move(*k740), k740_session);
    updater::connect_update_channel(k740_updater, std::move(*k740_api), k740_session,
                                    shell.settings.storage_host_suffix);

    folder = data_folder(shell);
    if (!folder) return std::unexpected(folder.error());
    auto k740_config = test_client::TestClient::load_config(*folder / "game-k740.json", *shell.settings.processes);
    if (!k740_config) return std::unexpected("No se pudo leer la configuración K740");
    services.insert(std::make_shared<test_client::TestClient>(
        test_client::TestClient{std::move(*k740_config), std::move(k740_updater)}));

    auto self_api = api_client(shell);
    if (!self_api) return std::unexpected(self_api.error());
    auto handoff = shell.settings.installer_handoff();
    // An update's hand-over ends the launcher before it can tidy up.
    handoff.remove_leftovers();
    auto self_updater = std::make_shared<self_update::SelfUpdater>(
        std::move(*self_api), shell.settings.self_update, self_update::emit_launcher_update_progress(app),
        std::move(handoff));
    services.insert(self_updater);

    shell.tasks.push_back(runtime::spawn([&shell] { presence_feed_loop(shell.services, shell.stop); }));
    shell.tasks.push_back(runtime::spawn([&shell, &app] {
        test_client::AppPlayProgress progress(app);
        client_end_loop(shell.services, progress, shell.stop);
    }));
    shell.tasks.push_back(
        runtime::spawn([self_updater, stop = shell.stop] { self_update::periodic_check_loop(*self_updater, stop); }));
    return {};
}

}  // namespace marlin::lib
