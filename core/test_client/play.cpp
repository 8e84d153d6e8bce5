/*
 * Starts a play in this edition and reports its end through one callback. play checks the session
 * first, then turns the optional account into a launch key, and hands both key and flow to
 * run_attempt with the manager's registry. A failed session or key is answered directly, before
 * any progress object exists. On success the launcher is exited or its main window hidden, and
 * then the callback gets its empty result.
 */
#include <memory>
#include <utility>

#include "core/game/launches/launch_attempt.hpp"
#include "core/game/launches/run_id.hpp"
#include "core/models/account_id.hpp"
#include "core/session/session_manager.hpp"
#include "core/test_client/play_events.hpp"
#include "core/test_client/test_client.hpp"
#include "core/text/ascii.hpp"

namespace marlin::test_client {

namespace {

constexpr std::string_view kMainWindow = "main";

}  // namespace

Result<std::string> TestClient::launch_key(const std::optional<std::string>& account) {
    if (!account) return launches::new_run_id();
    if (!models::is_account_id(*account)) return models::fail(Code::VALIDATION);
    std::string key = *account;
    // Lowering makes two spellings of one account, such as "AB..." and "ab...", the same key.
    for (char& c : key) c = text::ascii_lower(c);
    return key;
}

void TestClient::play(runtime::AppHandle& app, session::SessionManager& session,
                      const std::optional<std::string>& account, const launches::LaunchServices& services,
                      std::function<void(Result<void>)> answer, const runtime::CancelToken& cancel) {
    if (auto live = session.ensure_session(cancel); !live) {
        answer(std::unexpected(live.error()));
        return;
    }
    auto key = launch_key(account);
    if (!key) {
        answer(std::unexpected(key.error()));
        return;
    }

    // Lives until the settle has emitted its phase.
    auto progress = std::make_shared<AppPlayProgress>(app);
    const bool with_account = account.has_value();
    const launches::LaunchFlow flow = [&, with_account] {
        return manager.launch(session, *updater, *key, with_account, *progress, services, cancel);
    };
    // The completion callback holds its own reference to progress, so the object lives as long as
    // that callback.
    launches::run_attempt(
        manager.launch_registry, *key, *progress, flow, services,
        [&app, answer = std::move(answer), progress](Result<launches::LaunchOutcome> result) {
            if (!result) {
                answer(std::unexpected(result.error()));
                return;
            }
            if (result->close_launcher) {
                app.exit(0);
            } else {
                app.hide_window(kMainWindow);
            }
            answer({});
        },
        cancel);
}

}  // namespace marlin::test_client
