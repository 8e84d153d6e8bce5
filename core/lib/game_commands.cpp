// The game client commands of both editions. The K208 edition is switched
// off: its update, assess and play commands answer "CLIENT_DISABLED" once
// their parameters have been read.
#include "core/game/game_manager.hpp"
#include "core/lib/commands.hpp"
#include "core/lib/config_change.hpp"
#include "core/lib/folder_choice.hpp"
#include "core/session/session_manager.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/updater.hpp"

namespace marlin::lib::commands {

namespace {

void client_disabled(CommandCall& call) { call.answer(Result<void>(models::fail(Code::CLIENT_DISABLED))); }

// None stands for an edition whose folder has not been chosen, and is passed on to the status call
// as such.
std::optional<std::string> folder_text(const models::GameSettings& settings) {
    if (!settings.gameFolder) return std::nullopt;
    return settings.gameFolder->string();
}

// `owner` must be the manager whose folder `updater` works on, since the status joins one's folder
// with the other's file list: update_status pairs the two registered services, test_client_status
// the two members of TestClient.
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

// The services most K740 commands use: the session and the edition.
using K740Services = std::optional<std::tuple<session::SessionManager&, test_client::TestClient&>>;

// The names match the types by position. None means the command has to return at once without
// answering by itself.
K740Services k740_services(CommandCall& call) {
    return call.services<session::SessionManager, test_client::TestClient>({"session", "client"});
}

// A K740 client setting: the edition must be idle (neither its launch
// permit nor its configuration lock taken, never waited for).
Result<models::GameSettings> set_client_flag(game::GameManager& edition, bool models::GameSettings::* flag,
                                             bool value) {
    // The permit is taken before the configuration lock, and both are held until the function
    // returns. Either being taken gives GAME_LAUNCH_BUSY with nothing changed.
    auto permit = edition.launch_permit.try_acquire();
    if (!permit) return models::fail(Code::GAME_LAUNCH_BUSY);
    auto config = edition.config_lock.try_lock();
    if (!config) return models::fail(Code::GAME_LAUNCH_BUSY);
    game::Config& record = **config;
    // The member pointer selects a field inside the locked record, as save_change requires. If
    // closeOnPlay is false, `value` is true and the save fails, the field is false again when the
    // error is returned.
    if (auto saved = save_change(edition, record, record.settings.*flag, value); !saved) {
        return std::unexpected(saved.error());
    }
    // The settings are copied into the result before the lock is released, so the answer is the
    // state just saved.
    return record.settings;
}

// Three outcomes map to three answers: an error rejects, an empty choice resolves to null, a value
// resolves to itself.
template <class T>
void answer_choice(CommandCall& call, const Result<std::optional<T>>& choice) {
    if (!choice) return call.reject(choice.error());
    if (!*choice) return call.resolve_null();
    call.resolve(**choice);
}

}  // namespace

void game_settings(CommandCall& call) {
    if (auto game = call.service<game::GameManager>("state")) call.resolve(game->settings());
}

void choose_game_folder(CommandCall& call) {
    auto found =
        call.services<game::GameManager, test_client::TestClient, updater::Updater>({"state", "test", "updater"});
    if (!found) return;
    auto& [game, test, updater] = *found;
    answer_choice(call, lib::choose_game_folder(game, updater, test, call.shell().picker));
}

void set_close_on_play(CommandCall& call) {
    auto client = call.service<test_client::TestClient>("state");
    if (!client) return;
    auto close = call.boolean("close");
    if (!close) return;
    call.answer(set_client_flag(client->manager, &models::GameSettings::closeOnPlay, *close));
}

void set_low_spec_textures(CommandCall& call) {
    auto client = call.service<test_client::TestClient>("state");
    if (!client) return;
    auto low = call.boolean("low");
    if (!low) return;
    call.answer(set_client_flag(client->manager, &models::GameSettings::lowSpecTextures, *low));
}

void update_client(CommandCall& call) {
    if (!call.services<game::GameManager, updater::Updater>({"game", "updater"})) return;
    // The value is not used; reading it ends a call without a usable "full" before it gets the
    // disabled answer.
    if (!call.boolean("full")) return;
    client_disabled(call);
}

void assess_client(CommandCall& call) {
    // The lookup is made only for its check, so CLIENT_DISABLED is given only when both services
    // are found.
    if (!call.services<game::GameManager, updater::Updater>({"game", "updater"})) return;
    client_disabled(call);
}

void update_status(CommandCall& call) {
    auto found = call.services<game::GameManager, updater::Updater>({"game", "updater"});
    if (!found) return;
    auto& [game, updater] = *found;
    call.resolve(status_of(updater, game));
}

void pause_update(CommandCall& call) {
    auto updater = call.service<updater::Updater>("updater");
    if (!updater) return;
    auto paused = call.boolean("paused");
    if (!paused) return;
    // Status and permit come from the same updater, here and in test_client_pause, which uses the
    // test client's own.
    updater->status.set_paused(updater->job_permit, *paused);
    call.resolve_null();
}

void launch_status(CommandCall& call) {
    if (auto game = call.service<game::GameManager>("game")) call.resolve(game->launch_registry.snapshot());
}

void play(CommandCall& call) {
    if (!call.shell().app ||
        !call.services<game::GameManager, session::SessionManager, updater::Updater>({"game", "session", "updater"})) {
        return;
    }
    if (!call.text("gameAccountId")) return;
    client_disabled(call);
}

void test_client_settings(CommandCall& call) {
    auto found = k740_services(call);
    if (!found) return;
    auto& [session, client] = *found;
    if (!session_live(call, session)) return;
    call.resolve(client.manager.settings());
}

void choose_test_client_folder(CommandCall& call) {
    auto found = call.services<session::SessionManager, test_client::TestClient, game::GameManager, updater::Updater>(
        {"session", "client", "game", "updater"});
    if (!found) return;
    auto& [session, client, game, updater] = *found;
    answer_choice(call, lib::choose_test_client_folder(session, client, game, updater, call.shell().picker));
}

void test_client_update(CommandCall& call) {
    auto found = k740_services(call);
    if (!found) return;
    auto& [session, client] = *found;
    auto full = call.boolean("full");
    if (!full) return;
    // Two levels of emptiness: the outer one ends the command, the inner one means that no
    // "assess" was given and counts as false. With "full" true and no "assess" the call goes to
    // update_client with true; with "assess" true it goes to assess_client and "full" has no
    // effect.
    auto assess = call.optional_boolean("assess");
    // The session is checked last, so a call with unusable parameters never reaches it.
    if (!assess || !session_live(call, session)) return;
    if (assess->value_or(false)) return call.answer(client.manager.assess_client(*client.updater));
    call.answer(client.manager.update_client(*client.updater, *full));
}

void test_client_status(CommandCall& call) {
    auto found = k740_services(call);
    if (!found) return;
    auto& [session, client] = *found;
    if (!session_live(call, session)) return;
    call.resolve(status_of(*client.updater, client.manager));
}

void test_client_pause(CommandCall& call) {
    auto found = k740_services(call);
    if (!found) return;
    auto& [session, client] = *found;
    auto paused = call.boolean("paused");
    if (!paused || !session_live(call, session)) return;
    client.updater->status.set_paused(client.updater->job_permit, *paused);
    call.resolve_null();
}

void test_client_play(CommandCall& call) {
    // Read before the call is moved away below; after that move only `shared` may be used.
    runtime::AppHandle* app = call.shell().app;
    auto found = k740_services(call);
    if (!found) return;
    auto& [session, client] = *found;
    auto account = call.optional_text("gameAccountId");
    if (!account) return;
    // The answer comes from the launch after its settle, on another thread.
    auto shared = std::make_shared<CommandCall>(std::move(call));
    // The callback's copy of the shared pointer keeps the call alive after this function returns.
    // The session check is not made with session_live here: the session goes to the launch
    // instead.
    client.play(*app, session, *account, shared->shell().launch,
                [shared](Result<void> outcome) { shared->answer(outcome); });
}

}  // namespace marlin::lib::commands
