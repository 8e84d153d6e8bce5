// GameManager::launch: the flow of one launch, from the launch permit to a
// recorded, visible client, one named step after another. It works on one
// copy of the edition's configuration, taken at its start, and writes back
// only the running-client list and the presence marks.

#include <algorithm>
#include <optional>
#include <utility>

#include "core/game/game_manager.hpp"
#include "core/game/launches/client_start.hpp"
#include "core/game/launches/launch_services.hpp"
#include "core/game/launches/log_domain.hpp"
#include "core/game/launches/play_progress.hpp"
#include "core/game/launches/running_clients.hpp"
#include "core/game/launches/ticket_checks.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"
#include "core/session/session_manager.hpp"
#include "core/updater/updater.hpp"

namespace marlin::game {

namespace {

// A dropped task gives up between steps; nobody reads its answer.
models::Unexpected abandoned() noexcept { return models::fail(Code::GAME_START_FAILED); }

// Drops the value and keeps the error, so calls that return something fit the same chain as the
// plain steps.
template <class T>
Result<void> as_step(const Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

// The steps of one launch, with the launch permit held by the caller.
class LaunchSteps {
public:
    // The configuration lock is held only while copy_ is made, so the slow steps that follow do
    // not block others. The references must outlive this object, which lives within one call of
    // launch.
    LaunchSteps(GameManager& manager, session::SessionManager& session, updater::Updater& updater,
                const std::string& key, bool with_account, launches::PlayProgress& progress,
                const launches::LaunchServices& services, const runtime::CancelToken& cancel)
        : manager_(manager),
          session_(session),
          updater_(updater),
          key_(key),
          with_account_(with_account),
          progress_(progress),
          services_(services),
          cancel_(cancel),
          copy_(*manager.config_lock.lock()) {}

    Result<launches::LaunchOutcome> run() {
        if (auto ok = steps(); !ok) return std::unexpected(ok.error());
        return launches::LaunchOutcome{.close_launcher = copy_.settings.closeOnPlay};
    }

private:
    // The first failing step ends the launch with its own error. The order matters: later steps
    // use the pruned list, the folder, the first file states and the ticket left by earlier ones.
    // The files are looked at again after the ticket request, because they may change while it is
    // under way.
    Result<void> steps() {
        if (auto ok = as_step(session_.ensure_session(cancel_)); !ok) return ok;
        if (auto ok = still_wanted(); !ok) return ok;
        if (auto ok = check_running_clients(); !ok) return ok;
        if (auto ok = find_folder(); !ok) return ok;
        if (auto ok = assess_update(); !ok) return ok;
        if (auto ok = still_wanted(); !ok) return ok;
        if (auto ok = first_look_at_files(); !ok) return ok;
        if (auto ok = obtain_ticket(); !ok) return ok;
        if (auto ok = still_wanted(); !ok) return ok;
        if (auto ok = second_look_at_files(); !ok) return ok;
        launches::mark_launching(manager_.launch_registry, key_, progress_);
        // No cancel check stands between the start and the record. A client that runs must reach
        // the list, or the slot and login checks of the next launch would miss it.
        if (auto ok = start_client(); !ok) return ok;
        if (auto ok = record_client(); !ok) return ok;
        if (auto ok = await_window(); !ok) return ok;
        return mark_presence_ready();
    }

    Result<void> still_wanted() const {
        if (cancel_.is_cancelled()) return abandoned();
        return {};
    }

    // Clients that ended leave the list; the edition's slots must allow one
    // more for this key.
    Result<void> check_running_clients() {
        // Only the copy is pruned here; the shorter list is stored when record_client saves it.
        launches::prune_dead_instances(copy_.instances, manager_.processes());
        return launches::check_instance_slots(manager_.system_layout, copy_.instances, key_);
    }

    Result<void> find_folder() {
        if (!copy_.settings.gameFolder) return models::fail(Code::GAME_FOLDER_REQUIRED);
        folder_ = *copy_.settings.gameFolder;
        return {};
    }

    // The assessment compares each file with the variant the player chose.
    Result<void> assess_update() {
        updater_.set_low_spec_textures(copy_.settings.lowSpecTextures);
        // The last argument tells whether clients are still running, which is why the list has to
        // be pruned before this step.
        return GameManager::prepare_launch_update(folder_, updater_, !copy_.instances.empty());
    }

    Result<void> first_look_at_files() {
        auto files = launches::check_client_files(manager_.system_layout, folder_);
        if (!files) return std::unexpected(files.error());
        auto paths = GameManager::collect_client_paths(*files);
        if (!paths) return std::unexpected(paths.error());
        // Kept for second_look_at_files, which compares against these states.
        first_paths_ = std::move(*paths);
        return {};
    }

    // With an account, its play ticket, valid now and for a login that has
    // no client running; without one, the session once more.
    Result<void> obtain_ticket() {
        // ticket_ stays empty on this path, and the client is started without one.
        if (!with_account_) return as_step(session_.ensure_session(cancel_));
        auto answered = session_.request_play_ticket(key_, cancel_);
        if (!answered) return std::unexpected(answered.error());
        // The clock is read after the answer has arrived, so the time spent on the request counts
        // against the ticket.
        const auto now = text::Instant::from_time_point(services_.start.wall->now());
        if (auto valid = launches::validate(*answered, key_, now); !valid) return std::unexpected(valid.error());
        ticket_ = std::move(*answered);
        // This compares logins across the clients of every key, not just this one. ticket_ was
        // filled just above, so it can be dereferenced.
        const bool login_running = std::ranges::any_of(
            copy_.instances, [&](const models::Instance& client) { return client.login == ticket_->login; });
        if (login_running) return models::fail(Code::GAME_ALREADY_RUNNING);
        return {};
    }

    // A file that changed since the first look stops the launch and shows
    // in the updater's status.
    Result<void> second_look_at_files() {
        auto files = launches::check_client_files(manager_.system_layout, folder_);
        if (!files) return std::unexpected(files.error());
        const auto second = GameManager::collect_client_paths(*files);
        // States that cannot be collected count as changed. A failed file check above returns its
        // own error instead and leaves the updater's status alone.
        if (!second || *second != first_paths_) {
            updater_.status.mark_changed();
            return models::fail(Code::UPDATE_CHANGED);
        }
        // The start uses the files of this second look, the ones just compared.
        files_ = std::move(*files);
        return {};
    }

    Result<void> start_client() {
        launches::StartRequest request;
        // Requires second_look_at_files to have succeeded, since files_ is empty until then.
        request.files = std::move(*files_);
        request.launch_key = key_;
        request.ticket = std::move(ticket_);
        request.system_layout = manager_.system_layout;
        // A moved-from optional still counts as holding a value; only the reset makes it empty.
        ticket_.reset();  // NOLINT(bugprone-use-after-move): the moved-from remainder goes at once
        // The job owns the request but only refers to the services, which works because its result
        // is awaited before this method returns.
        auto start_job = runtime::spawn_blocking([request = std::move(request), &services = services_]() mutable {
            return launches::start_client_blocking(std::move(request), services.start);
        });
        auto start_outcome = start_job.join_result();
        // There are two layers of failure: here the job itself gave no result, while the next line
        // passes on the error that the start reported.
        if (!start_outcome) return models::fail(Code::GAME_START_FAILED);
        if (!*start_outcome) return std::unexpected(start_outcome->error());
        started_ = std::move(**start_outcome);
        return {};
    }

    Result<void> record_client() {
        // The client is saved before the expiry flag is looked at, so a launch that ends in
        // TICKET_EXPIRED still leaves it in the list.
        copy_.instances.push_back(started_->instance);
        if (auto saved = manager_.after_launch(copy_.instances); !saved) return saved;
        if (started_->ticketExpired) return models::fail(Code::TICKET_EXPIRED);
        return {};
    }

    // A client whose window never shows leaves the list again, when it has
    // ended by then.
    Result<void> await_window() {
        // The client and the cancel token are copied into the job; the manager and services are
        // referred to and outlive it, as the result is awaited below.
        auto watch_job = runtime::spawn_blocking(
            [&manager = manager_, client = started_->instance, &services = services_, cancel = cancel_] {
                return manager.watch_game_process(client, services, cancel);
            });
        auto watched = watch_job.join_result();
        // Cancellation takes precedence over what the watch found. The client then stays listed,
        // and a later launch prunes it once it has ended.
        if (auto ok = still_wanted(); !ok) return ok;
        const Result<void> seen = watched ? *watched : Result<void>(models::fail(Code::GAME_START_FAILED));
        if (seen) return {};
        // Pruning removes only clients that have ended. One that still runs without a window stays
        // listed, though the launch reports the failure all the same.
        launches::prune_dead_instances(copy_.instances, manager_.processes());
        if (auto saved = manager_.after_launch(copy_.instances); !saved) return saved;
        // Saving the list does not turn the launch into a success; the watch's error is the
        // answer.
        return seen;
    }

    // The key's clients that were not yet ready for the presence are now;
    // a failed save takes the marks back.
    Result<void> mark_presence_ready() {
        // This step changes the live configuration, not copy_. The lock is held through the save
        // and any rollback, so the noted indices keep pointing at the same clients.
        auto config = manager_.config_lock.lock();
        std::vector<std::size_t> marked;
        for (std::size_t i = 0; i < config->instances.size(); ++i) {
            models::Instance& client = config->instances[i];
            if (client.gameAccountId == key_ && !client.presenceReady) {
                client.presenceReady = true;
                // Only marks set here are noted. If client 0 of this key was ready and client 1
                // was not, marked holds just 1, and a failed save leaves client 0 ready.
                marked.push_back(i);
            }
        }
        if (auto saved = manager_.save_config(*config); !saved) {
            for (const std::size_t i : marked) config->instances[i].presenceReady = false;
            return saved;
        }
        return {};
    }

    GameManager& manager_;
    session::SessionManager& session_;
    updater::Updater& updater_;
    const std::string& key_;
    const bool with_account_;
    launches::PlayProgress& progress_;
    const launches::LaunchServices& services_;
    const runtime::CancelToken& cancel_;

    game::Config copy_;
    std::filesystem::path folder_;
    std::vector<ClientFileState> first_paths_;
    std::optional<models::PlayTicket> ticket_;
    std::optional<launches::ClientFiles> files_;
    // Filled by start_client; record_client and await_window dereference it and must run after it.
    std::optional<launches::StartedProcess> started_;
};

}  // namespace

Result<void> GameManager::watch_game_process(const models::Instance& client, const launches::LaunchServices& services,
                                             const runtime::CancelToken& cancel) const {
    // Both an unset factory and one that returns null end as a window time-out, without any
    // watching.
    auto windows = services.windows ? services.windows() : nullptr;
    if (!windows) return models::fail(Code::GAME_WINDOW_TIMEOUT);
    return launches::watch_game_process(client, *windows, services.watch, *services.clock, *processes_, cancel);
}

Result<launches::LaunchOutcome> GameManager::launch(session::SessionManager& session, updater::Updater& updater,
                                                    const std::string& key, bool with_account,
                                                    launches::PlayProgress& progress,
                                                    const launches::LaunchServices& services,
                                                    const runtime::CancelToken& cancel) {
    // A second launch does not wait but is turned away as busy. The permit is held until this
    // method returns, so it covers all steps, the window watch included.
    auto permit = launch_permit.try_acquire();
    if (!permit) return models::fail(Code::GAME_LAUNCH_BUSY);
    try {
        // Errors returned by a step keep their own code; only an exception is turned into
        // GAME_START_FAILED.
        return LaunchSteps(*this, session, updater, key, with_account, progress, services, cancel).run();
    } catch (...) {
        platform::log::caught(launches::kLogDomain, "launch");
        return models::fail(Code::GAME_START_FAILED);
    }
}

}  // namespace marlin::game
