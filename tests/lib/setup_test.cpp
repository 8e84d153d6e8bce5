// The setup hook: its order, what it registers and its failure texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/api/api_client.hpp"
#include "core/game/game_manager.hpp"
#include "core/lib/presence_feed.hpp"
#include "core/lib/tray_handlers.hpp"
#include "core/presence/presence.hpp"
#include "core/self_update/self_updater.hpp"
#include "core/session/session_manager.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/fetch_update_resource.hpp"
#include "core/updater/updater.hpp"
#include "lib/shell_harness.hpp"

namespace marlin {
namespace {

using test_support::ShellHarness;

TEST(Setup, RegistersEveryServiceAndLabelsTheTrayInSpanishByDefault) {
    ShellHarness harness;
    ASSERT_TRUE(harness.start().has_value());
    const auto& s = harness.shell.services;
    EXPECT_TRUE(s.get<game::GameManager>());
    EXPECT_TRUE(s.get<presence::Presence>());
    EXPECT_TRUE(s.get<lib::TrayMenuItems>());
    EXPECT_TRUE(s.get<api::ApiClient>());
    EXPECT_TRUE(s.get<updater::Updater>());
    EXPECT_TRUE(s.get<session::SessionManager>());
    EXPECT_TRUE(s.get<test_client::TestClient>());
    EXPECT_TRUE(s.get<self_update::SelfUpdater>());
    // The editions must not share an updater, or a job in one would occupy the permit and the
    // status of the other.
    EXPECT_NE(s.get<updater::Updater>(), s.get<test_client::TestClient>()->updater);

    ASSERT_TRUE(harness.tray.menu);
    // The play_last entry starts disabled, while the other two can be used at once.
    const std::vector<lib::TrayItem> expected{{"show", "Abrir launcher", true},
                                              {"play_last", "Jugar con la última cuenta", false},
                                              {"quit", "Cerrar launcher", true}};
    // Ends the test on a wrong count, because the loop indexes three items without a further
    // check.
    ASSERT_EQ(harness.tray.menu->items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(harness.tray.menu->items[i].id, expected[i].id);
        EXPECT_EQ(harness.tray.menu->items[i].label, expected[i].label);
        EXPECT_EQ(harness.tray.menu->items[i].enabled, expected[i].enabled);
    }
    ASSERT_TRUE(harness.tray.icon);
    EXPECT_EQ(harness.tray.icon->tooltip, "L2 Marlin Launcher");
    // Compared by address: the tray gets a pointer to the harness's icon and not a copy.
    EXPECT_EQ(harness.tray.icon->icon, &harness.icon);
}

// Each edition's updater has its own client of the API base and its update
// channel; only the K740 one has the session, so the K208 one (which runs no
// jobs) answers any fetch as signed out, without a request.
TEST(Setup, BothUpdatersHoldTheirOwnClientAndChannel) {
    ShellHarness harness;
    ASSERT_TRUE(harness.start().has_value());
    const auto k208 = harness.shell.services.get<updater::Updater>();
    const auto k740 = harness.shell.services.get<test_client::TestClient>()->updater;
    ASSERT_TRUE(k208);
    ASSERT_TRUE(k740);
    const api::ApiClient* clients[2] = {};
    // Index 0 is K208 and index 1 is K740; it marks the failure messages and picks the slot in
    // clients.
    for (const auto& [i, updater] : {std::pair{0, k208}, std::pair{1, k740}}) {
        // The updater holds its source by a base type, so the cast both proves the concrete kind
        // and gives access to its client. It yields null for any other kind, hence the fatal check
        // before it is used.
        const auto* channel = dynamic_cast<const updater::AuthorisedUpdateSource*>(updater->api.get());
        ASSERT_NE(channel, nullptr) << i;
        EXPECT_EQ(channel->client().base().href(), "https://127.0.0.1:9/api/launcher") << i;
        EXPECT_TRUE(updater->download_task) << i;
        clients[i] = &channel->client();
    }
    // The addresses are compared, since all these clients may have the same base: neither updater
    // shares with the other, and K208's is not the one registered as a service.
    EXPECT_NE(clients[0], clients[1]);
    EXPECT_NE(clients[0], harness.shell.services.get<api::ApiClient>().get());
    EXPECT_FALSE(k208->session);
    EXPECT_TRUE(k740->session);
    // No server is set up in this test; the missing session alone decides the answer.
    const auto fetched = k208->api->fetch("manifest.json", 64);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().code, Code::SESSION_EXPIRED);
}

TEST(Setup, TheStoredLanguageEnglishLabelsTheTrayInEnglish) {
    ShellHarness harness;
    // Written before the start, which is when the configuration is read. The file names only the
    // language, so the other settings are left to their defaults.
    harness.folder.write("config/launcher.json", R"({"language":"en"})");
    ASSERT_TRUE(harness.start().has_value());
    ASSERT_TRUE(harness.tray.menu);
    EXPECT_EQ(harness.tray.menu->items[0].label, "Open launcher");
    EXPECT_EQ(harness.tray.menu->items[1].label, "Play with last account");
    EXPECT_FALSE(harness.tray.menu->items[1].enabled);
    EXPECT_EQ(harness.tray.menu->items[2].label, "Quit launcher");
}

TEST(Setup, ADamagedConfigurationIsSetAsideAndDoesNotStopTheStart) {
    ShellHarness harness;
    // Text that does not parse is recovered from, while a launcher.json that cannot be read at all
    // ends the start, as the failure cases below show.
    harness.folder.write("config/launcher.json", "{not json");
    ASSERT_TRUE(harness.start().has_value());
    EXPECT_TRUE(harness.shell.services.get<game::GameManager>()->recovery_flag);
}

struct FailureCase {
    std::string_view name;
    // Spoils one thing in a harness that has not been started yet; everything else stays as in a
    // good start, so the error can be traced to that one step.
    std::function<void(ShellHarness&)> arrange;
    std::string_view text;
};

TEST(Setup, EachFailingStepEndsTheStartWithItsText) {
    // A directory in place of a configuration file makes the reading fail without any change of
    // permissions. The other cases break one setting, one object or one switch of the harness
    // each.
    const FailureCase cases[] = {
        {"launcher.json is a folder",
         [](ShellHarness& h) { std::filesystem::create_directories(h.folder / "config/launcher.json"); },
         "No se pudo leer la configuración del juego"},
        {"tray menu", [](ShellHarness& h) { h.tray.fail_menu = true; }, "the tray menu cannot be made"},
        {"no icon", [](ShellHarness& h) { h.shell.icon = nullptr; }, "Falta el icono de la aplicación"},
        {"plain http", [](ShellHarness& h) { h.shell.settings.api_base = "http://127.0.0.1:9/api/launcher"; },
         "Configuración de API no válida"},
        {"manifest key", [](ShellHarness& h) { h.shell.settings.manifest_key = "00\n"; },
         "La clave pública del manifest no es válida"},
        {"credential entry", [](ShellHarness& h) { h.fail_credentials = true; },
         "No se pudo preparar el almacén de claves del sistema"},
        {"game-k740.json is a folder",
         [](ShellHarness& h) { std::filesystem::create_directories(h.folder / "config/game-k740.json"); },
         "No se pudo leer la configuración K740"},
    };
    for (const auto& c : cases) {
        // A new harness for every case, so that no service, file or switch of one failure reaches
        // the next.
        ShellHarness harness;
        c.arrange(harness);
        auto result = harness.start();
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.text) << c.name;
        // A start that fails must leave no background task behind, whichever step it was.
        EXPECT_TRUE(harness.shell.tasks.empty()) << c.name;
    }
}

// A failed start is not rolled back: the services registered before the credential step stay in
// the registry, and the session manager, which needs that step, is absent. Whoever uses the
// registry after a failure must expect such gaps.
TEST(Setup, AFailedCredentialEntryKeepsWhatWasRegisteredBefore) {
    ShellHarness harness;
    harness.fail_credentials = true;
    ASSERT_FALSE(harness.start().has_value());
    EXPECT_TRUE(harness.shell.services.get<updater::Updater>());
    EXPECT_TRUE(harness.shell.services.get<api::ApiClient>());
    EXPECT_FALSE(harness.shell.services.get<session::SessionManager>());
}

TEST(Setup, TheSessionExpiryEventCarriesNull) {
    ShellHarness harness;
    ASSERT_TRUE(harness.start().has_value());
    // A second factor call without a challenge is how a session ends here.
    (void)harness.shell.services.get<session::SessionManager>()->login_2fa(models::SecretText("123456"), std::nullopt);
    // Runs the work still queued on the executor, so that events waiting there are delivered
    // before the list is read.
    harness.executor->run_all();
    for (const auto& event : harness.app.events()) {
        if (event.name == "session_expired") {
            // The payload is the JSON text null, four characters, and not an empty string.
            EXPECT_EQ(event.payload, "null");
        }
    }
}

TEST(Tray, OnlyALeftReleaseShowsTheWindowAndQuitExitsWithZero) {
    // The harness is not started: the tray handlers need only the shell itself, not its services.
    ShellHarness harness;
    using E = lib::TrayIconEvent;
    // Each event misses a left-button click release in at least one respect. The first is the
    // press that comes before every release; if it counted as well, a single click would show the
    // window twice.
    const E ignored[] = {{E::Kind::click, E::Button::left, E::State::pressed},
                         {E::Kind::click, E::Button::right, E::State::released},
                         {E::Kind::click, E::Button::middle, E::State::released},
                         {E::Kind::double_click, E::Button::left, E::State::pressed},
                         {E::Kind::enter, E::Button::left, E::State::released},
                         {E::Kind::move, E::Button::left, E::State::released},
                         {E::Kind::leave, E::Button::left, E::State::released}};
    for (const E& event : ignored) lib::on_tray_icon_event(harness.shell, event);
    EXPECT_EQ(harness.shows, 0);
    lib::on_tray_icon_event(harness.shell, {E::Kind::click, E::Button::left, E::State::released});
    EXPECT_EQ(harness.shows, 1);

    // Neither call shows the window: play_last has no such effect, and ids are compared with their
    // case, so "Show" is not "show".
    lib::on_tray_menu_event(harness.shell, "play_last");
    lib::on_tray_menu_event(harness.shell, "Show");
    EXPECT_EQ(harness.shows, 1);
    // The exit code is optional and still empty here, which is different from the zero that quit
    // sets below.
    EXPECT_FALSE(harness.app.exit_code());
    lib::on_tray_menu_event(harness.shell, "show");
    EXPECT_EQ(harness.shows, 2);
    lib::on_tray_menu_event(harness.shell, "quit");
    EXPECT_EQ(harness.app.exit_code(), 0);
}

TEST(Tray, RelabellingFollowsTheLanguage) {
    // A menu on its own, without a shell: relabelling needs only the items and a language.
    test_support::FakeTray::Menu menu;
    menu.items = lib::tray_items(models::Language::es);
    lib::relabel(menu, models::Language::en);
    EXPECT_EQ(menu.items[0].label, "Open launcher");
    // Relabelling replaces the text alone; the disabled entry must not become usable through a
    // change of language.
    EXPECT_FALSE(menu.items[1].enabled);
    lib::relabel(menu, models::Language::es);
    EXPECT_EQ(menu.items[2].label, "Cerrar launcher");
}

TEST(PresenceFeed, ABusyConfigurationLockSkipsThePass) {
    ShellHarness harness;
    ASSERT_TRUE(harness.start().has_value());
    auto game = harness.shell.services.get<game::GameManager>();
    auto presence = harness.shell.services.get<presence::Presence>();
    const auto before = presence->control();
    {
        // Held by this same thread during the pass, so the pass may only try the lock; waiting for
        // it would hang the test.
        auto guard = game->config_lock.lock();
        EXPECT_EQ(lib::presence_feed_pass(harness.shell.services), lib::FeedPass::skipped);
        // A skipped pass leaves the published state alone. The pass after the block gets the lock
        // and reports unchanged instead: it did look, and found nothing new to publish.
        EXPECT_EQ(presence->control().state, before.state);
    }
    // The state in the launcher is the one published at the start.
    EXPECT_EQ(lib::presence_feed_pass(harness.shell.services), lib::FeedPass::unchanged);
    EXPECT_EQ(presence->control().state, before.state);
}

TEST(PresenceFeed, WithoutItsServicesAPassDoesNothing) {
    // An empty registry gives null for every service, and the pass has to notice that before using
    // one. It reports skipped, the same result as for a busy lock.
    lib::ServiceRegistry empty;
    EXPECT_EQ(lib::presence_feed_pass(empty), lib::FeedPass::skipped);
}

}  // namespace
}  // namespace marlin
