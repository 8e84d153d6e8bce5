// TestClient: the K740 edition, shown to the player as "Marlin Interlude":
// a configuration owner of its own, built from "game-k740.json" with the
// "system" layout, and the K740 updater. Nothing of this edition touches
// the K208 owner's lock or permit, except the K740 folder command, which
// holds the K208 launch permit (through its ensure_no_game_running) while
// it changes the K740 folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/game/game_manager.hpp"
#include "core/models/error_record.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/app_handle.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/updater/updater.hpp"

namespace marlin::launches {
struct LaunchServices;
}
namespace marlin::session {
class SessionManager;
}

namespace marlin::test_client {

struct TestClient {
    // Loads the file at `path` ("game-k740.json") as GameManager::create
    // does (defaults when missing, set aside when damaged, "GAME_CONFIG"
    // otherwise) and gives the manager the "system" layout. Start-up joins
    // it with the K740 updater.
    static Result<game::GameManager> load_config(
        const std::filesystem::path& path, const platform::ProcessTable& processes = platform::system_process_table(),
        const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

    // The launch key of a play: a fresh run identifier without an account;
    // an account identifier must be 36 characters, "-" at the 9th, 14th,
    // 19th and 24th and hexadecimal digits elsewhere ("VALIDATION"), and
    // its letters are lowered.
    static Result<std::string> launch_key(const std::optional<std::string>& account);

    // The body of "test_client_play": the session is checked, the attempt
    // runs on this edition, and `answer` gets null (success) or the error,
    // after the settle. A success exits the launcher with code 0 when the
    // launch's close-on-play was set, else hides the window "main". The
    // session check, a malformed account and the cool-down answer at once,
    // with no event. `app`, `session`, `services` and this object must
    // outlive the answer. A cancelled `cancel` (the command's task was
    // dropped) gives no answer and leaves nothing held.
    void play(runtime::AppHandle& app, session::SessionManager& session, const std::optional<std::string>& account,
              const launches::LaunchServices& services, std::function<void(Result<void>)> answer,
              const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // The edition's configuration owner: its settings, running clients, launch
    // permit and registry.
    game::GameManager manager;
    // Folder "updates-k740", authorised requests, the "system" layout.
    std::shared_ptr<updater::Updater> updater;
};

}  // namespace marlin::test_client
