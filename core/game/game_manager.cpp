/*
 * Guards one edition's record and runs the operations that depend on it. An operation that must
 * exclude launches tries launch_permit first and takes config_lock second, then works on the
 * locked record. Jobs go through run_edition_job, which reads what it needs under the lock, gives
 * the lock up and keeps the permit while the job runs. Changes to the stored folder or client list
 * are made in memory and then written by save_config. Several methods only forward to the free
 * functions of this namespace.
 */
#include "core/game/game_manager.hpp"

#include <utility>

#include "core/game/folder_checks.hpp"
#include "core/game/folder_dialog.hpp"
#include "core/game/launches/running_clients.hpp"
#include "core/game/log_domain.hpp"
#include "core/platform/log.hpp"
#include "core/settings/game_config_file.hpp"

namespace marlin::game {

Result<GameManager> GameManager::create(const std::filesystem::path& path, const platform::ProcessTable& processes,
                                        const runtime::MonotonicClock& clock) {
    // Fixes the layout, so system_layout is false for a manager made here. The other layout is
    // reachable only through load, which is private.
    return load(path, Layout::system_en, processes, clock);
}

Result<GameManager> GameManager::load(const std::filesystem::path& path, Layout layout,
                                      const platform::ProcessTable& processes, const runtime::MonotonicClock& clock) {
    auto loaded = settings::load_config(path);
    if (!loaded) return std::unexpected(loaded.error());
    try {
        return GameManager(path, std::move(loaded->config), layout, loaded->recovered, processes, clock);
    } catch (...) {
        platform::log::caught(kLogDomain, "load");
        return models::fail(Code::GAME_CONFIG);
    }
}

GameManager::GameManager(std::filesystem::path path, game::Config config, Layout layout, bool recovered,
                         const platform::ProcessTable& processes, const runtime::MonotonicClock& clock)
    : config_path(std::move(path)),
      launch_registry(clock),
      config_lock(std::move(config)),
      system_layout(layout == Layout::system),
      recovery_flag(recovered),
      processes_(&processes) {}

models::GameSettings GameManager::settings() {
    const auto config = config_lock.lock();
    // The copy is made before the guard is destroyed, so it is taken whole under the lock.
    return config->settings;
}

models::Language GameManager::language() {
    const auto config = config_lock.lock();
    return config->language;
}

bool GameManager::read_state() {
    const auto config = config_lock.lock();
    return config->discordRichPresence;
}

Result<void> GameManager::save_config(const game::Config& config) const {
    // Takes no lock itself: after_launch and set_game_folder call it while holding config_lock,
    // and waiting for that lock here would never end.
    return settings::save_config(config_path, config);
}

Result<void> GameManager::after_launch(std::vector<models::Instance> instances) {
    auto config = config_lock.lock();
    config->instances = std::move(instances);
    return save_config(*config);
}

Result<models::GameSettings> GameManager::set_game_folder(const std::filesystem::path& folder) {
    try {
        // Held to the end of the function, so no launch or job of this edition can start while its
        // folder is being changed.
        auto permit = launch_permit.try_acquire();
        if (!permit) return models::fail(Code::GAME_LAUNCH_BUSY);

        // The disk checks come before the configuration lock is taken, so a slow disk does not
        // hold up readers such as settings().
        auto canonical = validate_folder_safe(folder);
        if (!canonical) return std::unexpected(canonical.error());
        if (holds_other_edition(*canonical, system_layout)) return models::fail(Code::CLIENT_FOLDER_OVERLAP);

        auto config = config_lock.try_lock();
        if (!config) return models::fail(Code::GAME_LAUNCH_BUSY);

        // Everything that can throw happens before the record changes, so a
        // failure can only come from the save, which puts the old settings
        // back.
        models::GameSettings previous = (*config)->settings;
        std::optional<std::filesystem::path> stored(std::move(*canonical));
        (*config)->settings.gameFolder = std::move(stored);

        if (auto saved = save_config(**config); !saved) {
            (*config)->settings = std::move(previous);
            return std::unexpected(saved.error());
        }
        return (*config)->settings;
    } catch (...) {
        platform::log::caught(kLogDomain, "set_game_folder");
        return models::fail(Code::GAME_CONFIG);
    }
}

Result<std::filesystem::path> GameManager::validate_folder_safe(const std::filesystem::path& folder) {
    // The game:: qualifier is needed here and in the other forwarding methods: the bare name would
    // find this member and call itself without end.
    return game::validate_folder_safe(folder);
}

Result<void> GameManager::check_folders_independent(const std::filesystem::path& a, const std::filesystem::path& b) {
    return game::check_folders_independent(a, b);
}

Result<std::optional<std::filesystem::path>> GameManager::pick_folder_blocking(platform::FolderPicker& picker,
                                                                               platform::FolderRequest request) {
    return game::pick_folder_blocking(picker, std::move(request));
}

Result<void> GameManager::update_client(updater::JobRunner& updater, bool full) {
    auto permit = launch_permit.try_acquire();
    if (!permit) return models::fail(Code::UPDATE_BUSY);
    // If this fails, the permit taken above is given back by its guard on return.
    auto config = config_lock.try_lock();
    if (!config) return models::fail(Code::UPDATE_BUSY);

    updater::JobOptions options;
    options.full = full;
    options.launch_check = false;
    options.require_files = true;
    options.assess_only = false;
    return run_edition_job(updater, std::move(*permit), std::move(*config), options);
}

Result<void> GameManager::assess_client(updater::JobRunner& updater) {
    auto permit = launch_permit.try_acquire();
    if (!permit) return models::fail(Code::UPDATE_BUSY);
    // Waits where update_client only tries, so a short read or save elsewhere delays the
    // assessment instead of failing it.
    auto config = config_lock.lock();

    updater::JobOptions options;
    options.full = false;
    options.launch_check = false;
    options.require_files = true;
    options.assess_only = true;
    return run_edition_job(updater, std::move(*permit), std::move(config), options);
}

Result<void> GameManager::run_edition_job(updater::JobRunner& updater, runtime::PermitGuard permit,
                                          runtime::AsyncMutexGuard<game::Config> config, updater::JobOptions options) {
    try {
        // Comes before game_running is worked out, because entries of ended clients would count as
        // running. With two entries and one ended, game_running is true; with both ended it is
        // false.
        launches::prune_dead_instances(config->instances, *processes_);
        if (!config->settings.gameFolder) {
            // Given back in the reverse of the order taken: the lock first, then the permit.
            config.unlock();
            permit.release();
            return models::fail(Code::GAME_FOLDER_REQUIRED);
        }
        // A copy, because the record may change as soon as the lock is released.
        const std::filesystem::path folder = *config->settings.gameFolder;
        options.game_running = !config->instances.empty();
        // Set before start_job, and read while the lock is still held.
        updater.set_low_spec_textures(config->settings.lowSpecTextures);
        // The job permit is taken by the job itself, after this.
        config.unlock();

        // The permit is still held during the job, which keeps launches and folder changes out,
        // while the unlocked record stays readable.
        auto result = updater.start_job(folder.native(), options);
        permit.release();
        return result;
    } catch (...) {
        platform::log::caught(kLogDomain, "run_edition_job");
        // Only an allocation can throw here; the job is then taken as one
        // that ended without a result.
        return models::fail(Code::UPDATE_READ);
    }
}

Result<void> GameManager::prepare_launch_update(const std::filesystem::path& folder, updater::JobRunner& updater,
                                                bool game_running) {
    updater::JobOptions options;
    options.full = false;
    options.game_running = game_running;
    options.launch_check = true;
    options.require_files = true;
    options.assess_only = true;
    return updater.start_job(folder.native(), options);
}

Result<runtime::PermitGuard> GameManager::ensure_no_game_running() {
    auto permit = launch_permit.try_acquire();
    if (!permit) return models::fail(Code::LAUNCHER_UPDATE_BUSY);
    {
        // The inner block ends the lock's life before the return, so the caller receives the
        // permit alone.
        auto config = config_lock.lock();
        launches::prune_dead_instances(config->instances, *processes_);
        if (!config->instances.empty()) {
            config.unlock();
            permit->release();
            return models::fail(Code::LAUNCHER_UPDATE_GAME_RUNNING);
        }
    }
    // Moves the guard out, so the permit stays taken after the return. No launch can then slip in
    // between this check and the caller's work.
    return std::move(*permit);
}

Result<launches::ClientFiles> GameManager::validate_client_files(const std::filesystem::path& folder,
                                                                 std::span<const std::string_view> required_files,
                                                                 bool system_layout) {
    // The parameter hides the member of the same name; this static method uses the layout its
    // caller passes.
    return launches::validate_client_files(folder, required_files, system_layout);
}

Result<std::vector<ClientFileState>> GameManager::collect_client_paths(const launches::ClientFiles& files) {
    return game::collect_client_paths(files);
}

Result<bool> GameManager::is_reparse_point(const std::filesystem::path& path) { return game::is_reparse_point(path); }

}  // namespace marlin::game
