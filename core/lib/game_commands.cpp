// The game client commands of both editions. The K208 edition is switched
// off: its update, assess and play commands answer "CLIENT_DISABLED" once
// their parameters have been read.
#include "core/game/game_manager.hpp"
#include "core/lib/commands.hpp"
#include "core/session/session_manager.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/updater.hpp"

namespace marlin::lib::commands {

namespace {

void client_disabled(CommandCall& call) { call.answer(Result<void>(models::fail(Code::CLIENT_DISABLED))); }

std::optional<std::string> folder_text(const models::GameSettings& settings) {
    if (!settings.gameFolder) return std::nullopt;
    return settings.gameFolder->string();
}

models::UpdateStatus status_of(updater::Updater& updater, game::GameManager& owner) {
    return updater.status.status(folder_text(owner.settings()), updater.required_files);
}

// The session check that every K740 command makes first; false when it
// answered the call.
bool session_live(CommandCall& call, session::SessionManager& session) {
    auto live = session.ensure_session();
    if (!live) call.reject(live.error());
    return live.has_value();
}

}  // namespace

void game_settings(CommandCall& call) {
    if (auto game = call.service<game::GameManager>("state")) call.resolve(game->settings());
}

void choose_game_folder(CommandCall& call) {
    if (!call.service<game::GameManager>("state") || !call.service<test_client::TestClient>("test") ||
        !call.service<updater::Updater>("updater")) {
        return;
    }
    call.unavailable();
}

void set_close_on_play(CommandCall& call) {
    if (!call.service<test_client::TestClient>("state") || !call.boolean("close")) return;
    call.unavailable();
}

void set_low_spec_textures(CommandCall& call) {
    if (!call.service<test_client::TestClient>("state") || !call.boolean("low")) return;
    call.unavailable();
}

void update_client(CommandCall& call) {
    if (!call.service<game::GameManager>("game") || !call.service<updater::Updater>("updater")) return;
    if (!call.boolean("full")) return;
    client_disabled(call);
}

void assess_client(CommandCall& call) {
    if (!call.service<game::GameManager>("game") || !call.service<updater::Updater>("updater")) return;
    client_disabled(call);
}

void update_status(CommandCall& call) {
    auto game = call.service<game::GameManager>("game");
    if (!game) return;
    auto updater = call.service<updater::Updater>("updater");
    if (!updater) return;
    call.resolve(status_of(*updater, *game));
}

void pause_update(CommandCall& call) {
    auto updater = call.service<updater::Updater>("updater");
    if (!updater) return;
    auto paused = call.boolean("paused");
    if (!paused) return;
    updater->status.set_paused(updater->job_permit, *paused);
    call.resolve_null();
}

void launch_status(CommandCall& call) {
    if (auto game = call.service<game::GameManager>("game")) call.resolve(game->launch_registry.snapshot());
}

void play(CommandCall& call) {
    if (!call.shell().app || !call.service<game::GameManager>("game") ||
        !call.service<session::SessionManager>("session") || !call.service<updater::Updater>("updater")) {
        return;
    }
    if (!call.text("gameAccountId")) return;
    client_disabled(call);
}

void test_client_settings(CommandCall& call) {
    auto session = call.service<session::SessionManager>("session");
    if (!session) return;
    auto client = call.service<test_client::TestClient>("client");
    if (!client || !session_live(call, *session)) return;
    call.resolve(client->state.settings());
}

void choose_test_client_folder(CommandCall& call) {
    if (!call.service<session::SessionManager>("session") || !call.service<test_client::TestClient>("client") ||
        !call.service<game::GameManager>("game") || !call.service<updater::Updater>("updater")) {
        return;
    }
    call.unavailable();
}

void test_client_update(CommandCall& call) {
    if (!call.service<session::SessionManager>("session") || !call.service<test_client::TestClient>("client")) return;
    if (!call.boolean("full") || !call.optional_boolean("assess")) return;
    call.unavailable();
}

void test_client_status(CommandCall& call) {
    auto session = call.service<session::SessionManager>("session");
    if (!session) return;
    auto client = call.service<test_client::TestClient>("client");
    if (!client || !session_live(call, *session)) return;
    call.resolve(status_of(*client->updater, client->state));
}

void test_client_pause(CommandCall& call) {
    auto session = call.service<session::SessionManager>("session");
    if (!session) return;
    auto client = call.service<test_client::TestClient>("client");
    if (!client) return;
    auto paused = call.boolean("paused");
    if (!paused || !session_live(call, *session)) return;
    client->updater->status.set_paused(client->updater->job_permit, *paused);
    call.resolve_null();
}

void test_client_play(CommandCall& call) {
    runtime::AppHandle* app = call.shell().app;
    auto session = call.service<session::SessionManager>("session");
    if (!session) return;
    auto client = call.service<test_client::TestClient>("client");
    if (!client) return;
    auto account = call.optional_text("gameAccountId");
    if (!account) return;
    // The answer comes from the launch after its settle, on another thread.
    auto shared = std::make_shared<CommandCall>(std::move(call));
    client->play(*app, *session, *account, shared->shell().launch,
                 [shared](Result<void> outcome) { shared->answer(outcome); });
}

}  // namespace marlin::lib::commands
