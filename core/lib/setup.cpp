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
template <class T>
using Built = std::expected<std::shared_ptr<T>, std::string>;

constexpr std::string_view kApiRefused = "Configuración de API no válida";

std::expected<std::filesystem::path, std::string> data_folder(const Shell& shell) {
    auto folder = shell.settings.data_folder();
    if (!folder)
        return std::unexpected("cannot resolve the application data folder: " + std::string(folder.error().what));
    return std::move(*folder);
}

std::expected<api::ApiClient, std::string> api_client(const Shell& shell) {
    // Plain HTTP is refused even for a loopback host.
    auto client = api::ApiClient::create(shell.settings.api_base, api::PlainHttp::refused, shell.settings.trust_anchors,
                                         shell.settings.api_limits);
    if (!client) return std::unexpected(std::string(kApiRefused));
    return std::move(*client);
}

// The K208 edition's owner, of "launcher.json", which also holds the
// launcher's own settings (language, presence).
Built<game::GameManager> add_game_manager(Shell& shell, const std::filesystem::path& folder) {
    auto game = game::GameManager::create(folder / "launcher.json", *shell.settings.processes);
    if (!game) return std::unexpected("No se pudo leer la configuración del juego");
    auto manager = std::make_shared<game::GameManager>(std::move(*game));
    shell.services.insert(manager);
    return manager;
}

void add_presence(Shell& shell, game::GameManager& game) {
    shell.services.insert(std::make_shared<presence::Presence>(game.read_state(), shell.settings.presence));
}

// The tray's menu in the stored language, then its icon.
Step add_tray(Shell& shell, models::Language language) {
    auto menu = shell.tray->build_menu(tray_items(language));
    if (!menu) return std::unexpected(menu.error());
    shell.services.insert(std::make_shared<TrayMenuItems>(*menu));
    if (shell.icon == nullptr) return std::unexpected("Falta el icono de la aplicación");
    TrayIconSpec icon{shell.icon, "L2 Marlin Launcher", *menu,
                      [&shell](std::string_view id) { on_tray_menu_event(shell, id); },
                      [&shell](const TrayIconEvent& event) { on_tray_icon_event(shell, event); }};
    return shell.tray->build_icon(std::move(icon));
}

// The client of the site's status, news and pages.
Step add_portal_api(Shell& shell) {
    auto portal = api_client(shell);
    if (!portal) return std::unexpected(portal.error());
    shell.services.insert(std::make_shared<api::ApiClient>(std::move(*portal)));
    return {};
}

// What tells one edition's updater from the other's.
struct Edition {
    // Its cache folder, below the data folder.
    std::string_view cache_folder;
    updater::EmitStatus emit;
    // The requests' authorisation; none for an edition whose channel is open.
    std::shared_ptr<updater::SessionSource> session;
    // The failure text when the updater cannot be made.
    std::string_view refused;
};

// One edition's updater with an API client and channel of its own; with a
// session, in the "system" layout of the K740 client.
Built<updater::Updater> edition_updater(Shell& shell, const std::filesystem::path& folder, Edition edition) {
    auto api = api_client(shell);
    if (!api) return std::unexpected(api.error());
    auto made = updater::Updater::create(shell.settings.manifest_key, folder / edition.cache_folder, *shell.executor,
                                         std::move(edition.emit));
    if (!made) return std::unexpected(std::string(edition.refused));
    std::shared_ptr<updater::Updater> updater = std::move(*made);
    if (edition.session) updater = updater::Updater::with_system_layout(std::move(updater), edition.session);
    updater::connect_update_channel(updater, std::move(*api), edition.session, shell.settings.storage_host_suffix);
    return updater;
}

// The K208 edition runs no jobs today, but its engine is complete (its own
// client and channel, no session), so turning it on changes nothing here.
Step add_k208_updater(Shell& shell, const std::filesystem::path& folder) {
    auto k208 = edition_updater(
        shell, folder,
        {"updates", emit_update_progress(*shell.app), nullptr, "La clave pública del manifest no es válida"});
    if (!k208) return std::unexpected(k208.error());
    shell.services.insert(*k208);
    return {};
}

Built<session::SessionManager> add_session(Shell& shell, std::shared_ptr<game::GameManager> manager) {
    auto api = api_client(shell);
    if (!api) return std::unexpected(api.error());
    // In the language of the moment of saving: the player may change it
    // between a sign-in and the next refresh.
    auto credentials = shell.settings.open_credentials(
        "L2 Marlin Launcher", api->base().href(),
        [manager = std::move(manager)] { return credential_label(manager->language()); });
    if (!credentials) return std::unexpected("No se pudo preparar el almacén de claves del sistema");
    auto session = std::make_shared<session::SessionManager>(std::move(*api), std::move(*credentials), *shell.executor,
                                                             emit_session_expired(*shell.app), shell.settings.session);
    shell.services.insert(session);
    return session;
}

// The K740 edition: its owner of "game-k740.json" and its updater, whose
// requests carry the session.
Step add_test_client(Shell& shell, const std::filesystem::path& folder, session::SessionManager& session) {
    auto k740 = edition_updater(
        shell, folder,
        {"updates-k740", emit_test_update_progress(*shell.app), std::make_shared<updater::SessionSource>(session),
         "No se pudo preparar el actualizador K740"});
    if (!k740) return std::unexpected(k740.error());
    auto config = test_client::TestClient::load_config(folder / "game-k740.json", *shell.settings.processes);
    if (!config) return std::unexpected("No se pudo leer la configuración K740");
    shell.services.insert(
        std::make_shared<test_client::TestClient>(test_client::TestClient{std::move(*config), std::move(*k740)}));
    return {};
}

Built<self_update::SelfUpdater> add_self_updater(Shell& shell) {
    auto api = api_client(shell);
    if (!api) return std::unexpected(api.error());
    auto handoff = shell.settings.installer_handoff();
    // An update's hand-over ends the launcher before it can tidy up.
    handoff.remove_leftovers();
    auto self_updater = std::make_shared<self_update::SelfUpdater>(
        std::move(*api), shell.settings.self_update, self_update::emit_launcher_update_progress(*shell.app),
        std::move(handoff));
    shell.services.insert(self_updater);
    return self_updater;
}

void start_background_tasks(Shell& shell, std::shared_ptr<self_update::SelfUpdater> self_updater) {
    runtime::AppHandle& app = *shell.app;
    shell.tasks.push_back(runtime::spawn([&shell] { presence_feed_loop(shell.services, shell.stop); }));
    shell.tasks.push_back(runtime::spawn([&shell, &app] {
        test_client::AppPlayProgress progress(app);
        client_end_loop(shell.services, progress, shell.stop);
    }));
    shell.tasks.push_back(runtime::spawn([self_updater = std::move(self_updater), stop = shell.stop] {
        self_update::periodic_check_loop(*self_updater, stop);
    }));
}

}  // namespace

Step setup(Shell& shell) {
    auto folder = data_folder(shell);
    if (!folder) return std::unexpected(folder.error());
    auto game = add_game_manager(shell, *folder);
    if (!game) return std::unexpected(game.error());
    add_presence(shell, **game);
    if (auto tray = add_tray(shell, (*game)->language()); !tray) return tray;
    if (auto portal = add_portal_api(shell); !portal) return portal;
    if (auto k208 = add_k208_updater(shell, *folder); !k208) return k208;
    auto session = add_session(shell, *game);
    if (!session) return std::unexpected(session.error());
    if (auto k740 = add_test_client(shell, *folder, **session); !k740) return k740;
    auto self_updater = add_self_updater(shell);
    if (!self_updater) return std::unexpected(self_updater.error());
    start_background_tasks(shell, std::move(*self_updater));
    return {};
}

}  // namespace marlin::lib
