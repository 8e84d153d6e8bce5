// The update job: the one road by which an updater verifies, repairs or
// updates a game folder.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/bounded.hpp"
#include "core/runtime/spawn.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/hashing.hpp"
#include "core/updater/job_steps.hpp"
#include "core/updater/player_settings.hpp"
#include "core/updater/updater.hpp"
#include "core/updater/verification_cache.hpp"

namespace marlin::updater {

namespace {

using Clock = runtime::MonotonicClock;

// Puts the player's settings back however the engine leaves: success, a
// failure, or an exception thrown past it.
struct RestoreOnExit {
    std::optional<PlayerConfigBackup> backup;
    ~RestoreOnExit() {
        if (backup) restore_player_config(*backup);
    }
};

std::optional<std::uint64_t> folder_created(const std::string& root) {
    const auto stat = platform::stat_path(root, true);
    if (!stat) return std::nullopt;
    return to_metadata(*stat).created;
}

}  // namespace

Result<void> Updater::start_job(std::string_view root_text, JobOptions options) {
    std::string root(root_text);
    auto permit = job_permit.try_acquire();
    if (!permit) return models::fail(Code::UPDATE_BUSY);

    status.timings().reset();
    const auto started = clock().now();

    status.clear_pause_flag();
    status.begin_job(options.full, options.assess_only);

    // The whole body runs inside one task and owns the permit: it is given
    // back after the final status even when nobody waits any longer.
    auto task = runtime::spawn_blocking(
        [this, root = std::move(root), options, started, permit = std::move(*permit)]() mutable -> Result<void> {
            runtime::CancelToken cancel;
            Result<void> result = models::fail(Code::UPDATE_READ);
            try {
                result = run_job(root, options, cancel);
            } catch (...) {
                platform::log::caught("marlin-updater", "start_job");
                result = models::fail(Code::UPDATE_READ);
            }
            // Anything the engine left running stops now.
            cancel.cancel();
            status.clear_pause_flag();
            const auto total = elapsed_ms(started, clock().now());
            status.timings().update([&](models::UpdateTimings& t) { t.totalMs = total; });
            status.status_finish(options.assess_only, result);
            permit.release();
            return result;
        });
    auto outcome = task.join_result();
    if (!outcome) return models::fail(Code::UPDATE_READ);
    return std::move(*outcome);
}

Result<void> Updater::run_job(const std::string& root_path, const JobOptions& options,
                              const runtime::CancelToken& cancel) {
    auto& timings = status.timings();
    const auto set = [&](double models::UpdateTimings::*field, Clock::time_point since) {
        const auto ms = elapsed_ms(since, clock().now());
        timings.update([&](models::UpdateTimings& t) { t.*field = ms; });
    };
    if (!api) return models::fail(Code::UPDATE_NETWORK);

    // 1. Manifest.
    auto mark = clock().now();
    auto fetched = api->fetch(manifest_resource, manifest_limit);
    set(&models::UpdateTimings::manifestMs, mark);
    if (!fetched) return std::unexpected(fetched.error());
    auto checked = check_fetched_manifest(*fetched, manifest_memo, *api, verifying_key, timings, clock());
    if (!checked) return std::unexpected(checked.error());
    fetched->clear();
    const models::Manifest& manifest = *checked->manifest;
    const std::string& digest = checked->digest;

    // 2. Plan.
    const auto plan = plan_entries(manifest.files, low_spec_textures.load());
    const auto validation_start = clock().now();

    // 3. Required files.
    if (options.require_files) {
        if (auto ok = check_required_files(plan, required_files); !ok) return ok;
    }

    // 4. Folder and obsolete paths.
    auto opened = open_root(root_path);
    if (!opened) return std::unexpected(opened.error());
    const GameRoot root = std::move(*opened);
    for (const auto& path : manifest.obsolete) {
        const auto meta = safe_metadata(*root, path);
        if (!meta) return std::unexpected(meta.error());
        if (*meta && !(*meta)->is_regular()) return std::unexpected(path_error());
    }

    // 5.
    set(&models::UpdateTimings::validationMs, validation_start);
    status.status_set_plan(manifest, plan.size());

    // 6. Cache identity.
    const auto canonical = root->final_path();
    if (!canonical) return std::unexpected(path_error());
    const std::string key = installation_key(*canonical);
    const auto cache_file = cache_file_path(cache_dir, key);
    const auto root_created = folder_created(root_path);

    // 7. Cache record.
    const auto cache_read_start = clock().now();
    bool full_verification = true;
    bool dirty = true;
    std::map<std::string, models::Cached> old_files;
    if (!options.full) {
        auto record = accept_cache_record(
            parse_cache_record(read_cache_file(cache_file_wanted(cache_file), cache_file)), key, root_created);
        if (record) {
            full_verification = false;
            dirty = record->manifest != digest;
            old_files = std::move(*take_root_info(std::move(record)));
        }
    }

    // 8. Fast assessment: the record answers without looking at any file.
    if (options.assess_only && !options.full && !dirty && cache_matches(plan, old_files) &&
        all_files_present(required_files, *root)) {
        set(&models::UpdateTimings::cacheReadMs, cache_read_start);
        return {};
    }

    // 9. Mode.
    full_verification = full_verification || options.full;
    status.status_set_mode(full_verification);
    set(&models::UpdateTimings::cacheReadMs, cache_read_start);

    // 10. Examine every planned file.
    std::map<std::string, models::Cached> new_files;
    std::vector<PlanEntry> pending;
    for (const auto& item : plan) {
        if (auto waited = status.wait_if_paused(cancel); !waited) return waited;
        status.status_set_current_file(item.path);

        mark = clock().now();
        const auto meta = safe_metadata(*root, item.path);
        if (!meta) return std::unexpected(meta.error());
        std::optional<models::Stamp> stamp;
        if (*meta) {
            if (!(*meta)->is_regular()) return std::unexpected(path_error());
            stamp = file_stamp(**meta);
        }
        {
            const auto ms = elapsed_ms(mark, clock().now());
            timings.update([&](models::UpdateTimings& t) {
                t.metadataMs += ms;
                t.metadataFiles += 1;
            });
        }

        mark = clock().now();
        const bool forced_hash = full_verification || under_folder(item.path, system_dir);
        std::optional<models::Cached> cached;
        if (auto node = old_files.extract(item.path)) cached = std::move(node.mapped());
        const bool hit = stamp && cached && cached->stamp == *stamp && cached->sha256 == item.sha256;
        if (!hit) dirty = true;
        {
            const auto ms = elapsed_ms(mark, clock().now());
            timings.update([&](models::UpdateTimings& t) { t.comparisonMs += ms; });
        }

        if (stamp && stamp->size == item.size) {
            if (hit && !forced_hash) {
                timings.update([](models::UpdateTimings& t) { t.cacheHits += 1; });
                new_files.insert_or_assign(item.path, models::Cached{item.sha256, *stamp});
            } else {
                auto hashed = hash_file(*root, item.path, pause_gate(cancel), timings);
                if (!hashed) return std::unexpected(hashed.error());
                if (*hashed == item.sha256) {
                    new_files.insert_or_assign(item.path, models::Cached{item.sha256, *stamp});
                } else {
                    dirty = true;
                    pending.push_back(item);
                }
            }
        } else {
            dirty = true;
            pending.push_back(item);
        }
        status.status_hash_progress();
    }

    // 11. Obsolete files.
    const auto obsolete = existing_obsolete(manifest.obsolete, *root);
    if (!old_files.empty() || !obsolete.empty()) dirty = true;
    const bool work = !pending.empty() || !obsolete.empty();

    // 12. Assessment: report and stop, writing nothing.
    if (options.assess_only && work) {
        const auto present = any_file_present(*root, required_files);
        if (!present) return std::unexpected(present.error());
        std::uint64_t pending_bytes = 0;
        for (const auto& item : pending) pending_bytes += item.object_size();
        status.status_pending(!*present, pending_bytes);
        if (options.launch_check) return models::fail(Code::UPDATE_REQUIRED);
        return {};
    }

    // 13. A running client keeps its files.
    if (options.game_running && work) {
        status.status_update_stage();
        return models::fail(Code::UPDATE_GAME_RUNNING);
    }

    // 14. Preparation.
    RestoreOnExit restore;
    if (work) {
        auto backup = backup_player_config(root);
        if (!backup) return std::unexpected(backup.error());
        restore.backup = std::move(*backup);
    }
    std::uint64_t download_total = 0;
    for (const auto& item : pending) download_total += item.object_size();
    const auto needed = needed_space(*root, pending);
    if (!needed) return std::unexpected(needed.error());
    if (work) {
        if (auto space = check_free_space(free_space, *root, *needed); !space) return space;
    }
    const auto present = any_file_present(*root, required_files);
    if (!present) return std::unexpected(present.error());
    status.status_downloading(work, pending.size(), download_total, !*present);

    const auto download_start = clock().now();
    if (!pending.empty()) {
        if (auto made = ensure_parent(*root, ".marlin-update/probe"); !made) return made;
        if (!download_task) return std::unexpected(download_error());
    }

    // 15. Downloads, at most four at once; the first failure aborts the rest.
    if (!pending.empty()) {
        auto installed = runtime::run_bounded(
            std::move(pending), download_concurrency,
            [task = download_task, root](PlanEntry item, const runtime::CancelToken& token) {
                return task(std::move(item), root, token);
            },
            cancel);
        if (!installed) {
            if (auto* own = std::get_if<0>(&installed.error())) return std::unexpected(std::move(*own));
            return std::unexpected(download_error());
        }
        for (auto& file : *installed) new_files.insert_or_assign(std::move(file.path), std::move(file.cached));
    }

    // 16.
    status.status_installing(work);

    // 17. Obsolete files go.
    for (const auto& path : obsolete) {
        if (auto waited = status.wait_if_paused(cancel); !waited) return waited;
        const auto meta = safe_metadata(*root, path);
        if (!meta) return std::unexpected(meta.error());
        if (!root->remove_file(path)) return std::unexpected(write_error());
    }

    // 18., 19.
    clean_staging(*root);
    set(&models::UpdateTimings::downloadInstallMs, download_start);

    // 20. The channel must still publish what was installed.
    if (work) {
        auto again = api->fetch(manifest_resource, manifest_limit);
        if (!again) return std::unexpected(again.error());
        if (crypto::sha256_hex(std::string_view(*again)) != digest) return models::fail(Code::UPDATE_CHANGED);
    }

    // 21. Cache write.
    const auto write_start = clock().now();
    if (dirty) {
        models::CacheRecord record;
        record.installation = key;
        record.root_created = root_created;
        record.manifest = digest;
        record.files = std::move(new_files);
        if (auto written = write_cache_record(cache_file, record); !written) {
            set(&models::UpdateTimings::cacheWriteMs, write_start);
            return std::unexpected(write_error());
        }
    }
    set(&models::UpdateTimings::cacheWriteMs, write_start);

    // 22. The restore runs as `restore` goes.
    return {};
}

}  // namespace marlin::updater
