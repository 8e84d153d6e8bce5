// GameManager: the owner of one client edition's configuration. It loads
// the edition's record at start-up and keeps it behind an asynchronous
// lock, saves it after every change, decides which game folder may be
// stored, starts the edition's update and assess jobs, and checks the
// client files before a launch.
//
// Lock order, everywhere:
//   1. the edition's launch permit (only ever tried, never waited for);
//   2. then its configuration lock (waited for or tried, per operation);
//   3. an updater's job permit only after the configuration lock has been
//      released (the job takes it when it starts).
// Never the reverse: code holding the configuration lock does not try the
// launch permit. No operation here holds the locks of both editions; the
// one place that holds two editions' permits is the K740 folder command,
// which keeps the K208 permit from ensure_no_game_running while it changes
// the K740 folder. Permits are only ever tried, so that cannot deadlock.
//
// Every operation blocks its caller (a save, a job, a dialog, a wait for
// the lock): the command layer runs them on the runtime's pools, never on
// the window's thread. The lock may be held across a wait; a save runs on
// the blocking pool while it is held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/game/client_paths.hpp"
#include "core/game/launches/client_files.hpp"
#include "core/game/launches/launch_outcome.hpp"
#include "core/game/launches/launch_registry.hpp"
#include "core/models/error_record.hpp"
#include "core/models/game_config.hpp"
#include "core/models/game_instance.hpp"
#include "core/models/game_settings.hpp"
#include "core/models/language.hpp"
#include "core/platform/folder_picker.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/permit.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/job_runner.hpp"

namespace marlin::test_client {
struct TestClient;
}
namespace marlin::session {
class SessionManager;
}
namespace marlin::updater {
class Updater;
}
namespace marlin::launches {
struct LaunchServices;
class PlayProgress;
}  // namespace marlin::launches

namespace marlin::game {

class GameManager {
public:
    // The K208 edition ("system_en" layout) from the file at `path`
    // ("launcher.json", which also holds the launcher-wide language and
    // Discord flag): a missing file gives the defaults, a damaged one is set
    // aside (recovery flag true); any other failure is "GAME_CONFIG" and no
    // manager is made. The launch permit is free and the launch registry
    // empty. `processes` tells which recorded clients still run; `clock`
    // serves the launch registry. Both must outlive the manager.
    static Result<GameManager> create(const std::filesystem::path& path,
                                      const platform::ProcessTable& processes = platform::system_process_table(),
                                      const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

    // Moving is for start-up only, before the manager is shared and while
    // nothing holds its lock or permit.
    GameManager(GameManager&&) = default;
    GameManager& operator=(GameManager&&) = delete;
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Reads, each waiting for the configuration lock and releasing it before
    // returning. A copy of the four client settings; never fails.
    models::GameSettings settings();
    models::Language language();
    // The stored Discord flag ("discordRichPresence").
    bool read_state();

    // Writes `config` (normally the locked record, `*guard`) to the
    // manager's file: copies of the path and the record are saved on the
    // blocking pool and awaited. Any failure is "GAME_CONFIG". The record in
    // memory is not touched: a caller that changed it and must not keep the
    // change on failure puts its old value back itself.
    Result<void> save_config(const game::Config& config) const;

    // Replaces the stored running-client list by `instances` and saves,
    // under the lock (waited for). On a failed save ("GAME_CONFIG") the new
    // list stays in memory: the clients it names do run.
    Result<void> after_launch(std::vector<models::Instance> instances);

    // Stores a new game folder, in this order: the launch permit is tried
    // ("GAME_LAUNCH_BUSY"); the folder must pass validate_folder_safe
    // ("GAME_FOLDER_UNSAFE"); it must not hold the other edition's
    // executable, as a file or a folder ("CLIENT_FOLDER_OVERLAP"); the
    // configuration lock is tried ("GAME_LAUNCH_BUSY"); the canonical path
    // is stored and saved. When the save fails the previous settings are
    // put back in memory and the answer is "GAME_CONFIG". On success, the
    // settings after the change. Lock and permit are released on every
    // path. The independence from the other edition's folder is the
    // caller's check (check_folders_independent).
    Result<models::GameSettings> set_game_folder(const std::filesystem::path& folder);

    // See folder_checks.hpp.
    static Result<std::filesystem::path> validate_folder_safe(const std::filesystem::path& folder);
    static Result<void> check_folders_independent(const std::filesystem::path& a, const std::filesystem::path& b);

    // See folder_dialog.hpp: the chosen folder, none when cancelled,
    // "GAME_FOLDER_UNSAFE" when the dialog's task gave no result.
    static Result<std::optional<std::filesystem::path>> pick_folder_blocking(platform::FolderPicker& picker,
                                                                             platform::FolderRequest request);

    // One update job on the edition's updater: the launch permit is tried
    // ("UPDATE_BUSY") and held until the job has ended; the configuration
    // lock is tried ("UPDATE_BUSY"); dead clients are pruned from the list
    // in memory (not saved); no game folder: "GAME_FOLDER_REQUIRED" and no
    // job; lowSpecTextures is copied into the updater; the lock is released
    // and the job runs with {full, game_running: a client remains,
    // launch_check false, require_files true, assess_only false}. The
    // job's own result is returned ("UPDATE_BUSY" when another job runs on
    // the updater).
    Result<void> update_client(updater::JobRunner& updater, bool full);

    // As update_client, but the configuration lock is waited for, and the
    // job is an assessment: {full false, game_running, launch_check false,
    // require_files true, assess_only true}.
    Result<void> assess_client(updater::JobRunner& updater);

    // The pre-launch assessment of the launch sequence, which holds the
    // launch permit and has read the folder and the running clients
    // itself; takes no lock. Job options {full false, game_running,
    // launch_check true, require_files true, assess_only true}: pending
    // files fail with "UPDATE_REQUIRED".
    static Result<void> prepare_launch_update(const std::filesystem::path& folder, updater::JobRunner& updater,
                                              bool game_running);

    // For a launcher update or a folder change of the other edition: the
    // launch permit is tried ("LAUNCHER_UPDATE_BUSY"); under the lock
    // (waited for) dead clients are pruned in memory (not saved); a client
    // that remains gives "LAUNCHER_UPDATE_GAME_RUNNING" with lock and permit
    // given back. Otherwise the held permit: the caller keeps it until its
    // work is done.
    Result<runtime::PermitGuard> ensure_no_game_running();

    // The client-file check of the launch sequence; every failure is
    // "GAME_FOLDER_INVALID" (see launches/client_files.hpp).
    static Result<launches::ClientFiles> validate_client_files(const std::filesystem::path& folder,
                                                               std::span<const std::string_view> required_files,
                                                               bool system_layout);
    // See client_paths.hpp.
    static Result<std::vector<ClientFileState>> collect_client_paths(const launches::ClientFiles& files);
    // See folder_checks.hpp.
    static Result<bool> is_reparse_point(const std::filesystem::path& path);

    // The launch flow of one attempt with launch key `key` (see
    // launches/launch_flow.cpp): the launch permit is tried
    // ("GAME_LAUNCH_BUSY") and held to the end on every path; the
    // configuration is copied once; the session, the running clients, the
    // folder, the pre-launch assessment, the client files, the ticket (with
    // an account) and a second look at the files come before the client is
    // started; the started client is recorded, its window awaited and its
    // entry marked ready for presence. The copied close-on-play flag as
    // the outcome's close_launcher, or the first error. Blocking.
    Result<launches::LaunchOutcome> launch(session::SessionManager& session, updater::Updater& updater,
                                           const std::string& key, bool with_account, launches::PlayProgress& progress,
                                           const launches::LaunchServices& services,
                                           const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // See launches/window_watch.hpp; the manager's process table decides
    // whether the client still runs.
    Result<void> watch_game_process(const models::Instance& client, const launches::LaunchServices& services,
                                    const runtime::CancelToken& cancel = runtime::CancelToken::none()) const;

    // What tells this edition's recorded clients alive or ended.
    const platform::ProcessTable& processes() const noexcept { return *processes_; }

    // The full path of the edition's configuration file.
    const std::filesystem::path config_path;
    // Used only by the launch sequence and the "launch_status" command.
    launches::LaunchRegistry launch_registry;
    // The edition's record; every read and change takes it.
    runtime::AsyncMutex<game::Config> config_lock;
    // Held while a launch, an update or assess job started here, a folder
    // change, or the no-game-running check's caller runs for the edition.
    runtime::Permit launch_permit;
    // false: the "system_en" layout (K208); true: the "system" layout (K740).
    const bool system_layout;
    // True when the load found the file damaged and set it aside.
    const bool recovery_flag;

private:
    friend struct test_client::TestClient;

    // The client folder layout a manager serves: "system_en" (K208) or
    // "system" (K740).
    enum class Layout : std::uint8_t { system_en, system };

    static Result<GameManager> load(const std::filesystem::path& path, Layout layout,
                                    const platform::ProcessTable& processes, const runtime::MonotonicClock& clock);

    GameManager(std::filesystem::path path, game::Config config, Layout layout, bool recovered,
                const platform::ProcessTable& processes, const runtime::MonotonicClock& clock);

    // Steps 3 to 8 of an update or assess job, with the permit and the lock
    // taken.
    Result<void> run_edition_job(updater::JobRunner& updater, runtime::PermitGuard permit,
                                 runtime::AsyncMutexGuard<game::Config> config, updater::JobOptions options);

    const platform::ProcessTable* processes_;
};

}  // namespace marlin::game
