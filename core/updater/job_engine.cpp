// The engine of one update job, step by step: each step is one member of the
// job's working state, run strictly in the order of `run`.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/download_pipeline.hpp"
#include "core/updater/examination.hpp"
#include "core/updater/job_steps.hpp"
#include "core/updater/manifest_memo.hpp"
#include "core/updater/player_settings.hpp"
#include "core/updater/staging_names.hpp"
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
    const auto stat = platform::stat_path(root, platform::LastLink::follow);
    if (!stat) return std::nullopt;
    return to_metadata(*stat).created;
}

std::uint64_t object_bytes(const std::vector<PlanEntry>& items) {
    std::uint64_t total = 0;
    for (const auto& item : items) total += item.object_size();
    return total;
}

// The working state of one job, dropped at its end.
class JobEngine {
public:
    JobEngine(Updater& updater, const std::string& root_path, const JobOptions& options,
              const runtime::CancelToken& cancel)
        : updater_(updater),
          status_(updater.status),
          timings_(updater.status.timings()),
          root_path_(root_path),
          options_(options),
          cancel_(cancel) {}

    Result<void> run() {
        if (!updater_.api) return models::fail(Code::UPDATE_NETWORK);
        if (auto ok = fetch_manifest(); !ok) return ok;
        make_plan();
        if (auto ok = check_plan_and_folder(); !ok) return ok;
        settle_earlier_backups();
        if (auto ok = identify_installation(); !ok) return ok;
        read_cache_record();
        if (cache_answers_assessment()) return {};
        report_mode();
        if (auto ok = examine_files(); !ok) return ok;
        find_obsolete();
        if (options_.assess_only && work_) return report_assessment();
        if (options_.game_running && work_) return refuse_running_game();
        if (auto ok = prepare_downloads(); !ok) return ok;
        if (auto ok = download_pending(); !ok) return ok;
        status_.status_installing(work_);
        if (auto ok = remove_obsolete(); !ok) return ok;
        clean_staging(*root_);
        set(&models::UpdateTimings::downloadInstallMs, download_start_);
        if (auto ok = confirm_channel_unchanged(); !ok) return ok;
        return write_cache();
        // The player's settings come back as `restore_` goes.
    }

private:
    void set(double models::UpdateTimings::* field, Clock::time_point since) {
        const auto ms = elapsed_ms(since, updater_.clock().now());
        timings_.update([&](models::UpdateTimings& t) { t.*field = ms; });
    }

    // The verified manifest, from the memo when the channel serves the same
    // bytes as last time.
    Result<void> fetch_manifest() {
        const auto mark = updater_.clock().now();
        auto fetched = updater_.api->fetch(kManifestResource, kManifestLimit);
        set(&models::UpdateTimings::manifestMs, mark);
        if (!fetched) return std::unexpected(fetched.error());
        auto checked = check_fetched_manifest(*fetched, updater_.manifest_memo, *updater_.api, updater_.verifying_key,
                                              timings_, updater_.clock());
        if (!checked) return std::unexpected(checked.error());
        manifest_ = std::move(checked->manifest);
        digest_ = std::move(checked->digest);
        return {};
    }

    void make_plan() {
        plan_ = JobPlan(manifest_, updater_.low_spec_textures.load());
        validation_start_ = updater_.clock().now();
    }

    // The required files are planned, the folder opens confined, and no
    // obsolete path is a folder; then the plan is reported.
    Result<void> check_plan_and_folder() {
        if (options_.require_files) {
            if (auto ok = check_required_files(plan_.files(), updater_.required_files); !ok) return ok;
        }
        auto opened = open_root(root_path_);
        if (!opened) return std::unexpected(opened.error());
        root_ = std::move(*opened);
        for (const auto& path : manifest_->obsolete) {
            const auto meta = safe_metadata(*root_, path);
            if (!meta) return std::unexpected(meta.error());
            if (*meta && !(*meta)->is_regular()) return std::unexpected(path_error());
        }
        set(&models::UpdateTimings::validationMs, validation_start_);
        status_.status_set_plan(*manifest_, plan_.size());
        return {};
    }

    // The player's settings that an earlier job saved and never put back
    // are settled before any file is examined, so that what the player had
    // is what this job finds. A running client keeps its files.
    void settle_earlier_backups() {
        if (!options_.game_running) restore_earlier_backups(*root_);
    }

    // Which cache record belongs to this folder: its canonical path and its
    // creation time.
    Result<void> identify_installation() {
        const auto canonical = root_->final_path();
        if (!canonical) return std::unexpected(path_error());
        key_ = installation_key(*canonical);
        cache_file_ = cache_file_path(updater_.cache_dir, key_);
        root_created_ = folder_created(root_path_);
        return {};
    }

    // Without an accepted record every file is hashed and the record is
    // rewritten; with one, only a manifest that changed since makes it stale.
    void read_cache_record() {
        cache_read_start_ = updater_.clock().now();
        if (options_.full) return;
        auto record =
            load_planned_record(cache_file_wanted(cache_file_), cache_file_, plan_.files(), key_, root_created_);
        if (!record) return;
        full_verification_ = false;
        dirty_ = record->manifest != digest_;
        record_ = std::move(*record);
    }

    // An assessment that the record answers without looking at any file.
    bool cache_answers_assessment() {
        if (!options_.assess_only || options_.full || dirty_ || !record_.matches_plan() ||
            !all_files_present(updater_.required_files, *root_)) {
            return false;
        }
        set(&models::UpdateTimings::cacheReadMs, cache_read_start_);
        return true;
    }

    void report_mode() {
        full_verification_ = full_verification_ || options_.full;
        status_.status_set_mode(full_verification_);
        set(&models::UpdateTimings::cacheReadMs, cache_read_start_);
    }

    // Every planned file, examined on several threads and taken in plan
    // order.
    Result<void> examine_files() {
        kept_.resize(plan_.size());
        const ExaminationSettings settings{full_verification_, updater_.system_dir, updater_.examination_threads};
        return examine_plan(
            *root_, plan_.files(), record_.files, settings, cancel_,
            [this](runtime::CancelToken token) { return updater_.pause_gate(std::move(token)); },
            [this](std::size_t index, Result<Examined>&& answer) { return take_examined(index, answer); });
    }

    Result<void> take_examined(std::size_t index, const Result<Examined>& answer) {
        const PlannedFile& item = plan_[index];
        if (auto waited = status_.wait_if_paused(cancel_); !waited) return waited;
        status_.status_set_current_file(item.path());
        if (!answer) return std::unexpected(answer.error());
        const Examined& found = *answer;
        const bool hashed = found.verdict == Examined::Verdict::verified || found.verdict == Examined::Verdict::corrupt;
        timings_.update([&](models::UpdateTimings& t) {
            t.metadataMs += found.metadata_ms;
            t.metadataFiles += 1;
            t.comparisonMs += found.comparison_ms;
            if (found.verdict == Examined::Verdict::cached) t.cacheHits += 1;
            if (hashed) {
                t.hashingMs += found.hashing_ms;
                t.hashedFiles += 1;
                t.hashBytes += found.hashed_bytes;
            }
        });
        if (!found.cache_hit) dirty_ = true;
        status_.status_hash_progress();
        switch (found.verdict) {
            case Examined::Verdict::cached:
            case Examined::Verdict::verified:
                // Into the new record with its planned digest, should one be
                // written.
                kept_[index] = *found.stamp;
                break;
            case Examined::Verdict::corrupt:
            case Examined::Verdict::missing:
                dirty_ = true;
                pending_.push_back(item.copy());
                break;
        }
        return {};
    }

    void find_obsolete() {
        obsolete_ = existing_obsolete(manifest_->obsolete, *root_);
        // Cached files that no planned file claimed leave the record.
        if (record_.unplanned || !obsolete_.empty()) dirty_ = true;
        work_ = !pending_.empty() || !obsolete_.empty();
    }

    // An assessment reports what it found and stops, writing nothing.
    Result<void> report_assessment() {
        const auto present = any_file_present(*root_, updater_.required_files);
        if (!present) return std::unexpected(present.error());
        status_.status_pending(!*present, object_bytes(pending_));
        if (options_.launch_check) return models::fail(Code::UPDATE_REQUIRED);
        return {};
    }

    // A running client keeps its files.
    Result<void> refuse_running_game() {
        status_.status_update_stage();
        return models::fail(Code::UPDATE_GAME_RUNNING);
    }

    // The player's settings are kept safe, the space is there, and the
    // staging folder exists before the first download starts.
    Result<void> prepare_downloads() {
        if (work_) {
            auto backup = backup_player_config(root_, plan_.files());
            if (!backup) return std::unexpected(backup.error());
            restore_.backup = std::move(*backup);
        }
        const std::uint64_t download_total = object_bytes(pending_);
        const auto needed = needed_space(*root_, pending_);
        if (!needed) return std::unexpected(needed.error());
        if (work_) {
            if (auto space = check_free_space(updater_.free_space, *root_, *needed); !space) return space;
        }
        const auto present = any_file_present(*root_, updater_.required_files);
        if (!present) return std::unexpected(present.error());
        status_.status_downloading(work_, pending_.size(), download_total, !*present);

        download_start_ = updater_.clock().now();
        if (!pending_.empty()) {
            if (auto made = ensure_parent(*root_, staging_path("probe")); !made) return made;
            if (!updater_.download_task) return std::unexpected(download_error());
        }
        return {};
    }

    // Four transfers at once beside a bounded pool that flushes, checks and
    // moves the received files into place; the installed files are taken,
    // and counted, in plan order.
    Result<void> download_pending() {
        if (pending_.empty()) return {};
        return run_download_pipeline(std::move(pending_), updater_.download_task, root_,
                                     PipelineLimits{.transfers = kDownloadConcurrency}, cancel_,
                                     [this](InstalledFile&& file) {
                                         new_files_.insert_or_assign(std::move(file.path), std::move(file.cached));
                                         status_.status_touch();
                                     });
    }

    Result<void> remove_obsolete() {
        for (const auto& path : obsolete_) {
            if (auto waited = status_.wait_if_paused(cancel_); !waited) return waited;
            const auto meta = safe_metadata(*root_, path);
            if (!meta) return std::unexpected(meta.error());
            if (!root_->remove_file(path)) return std::unexpected(write_error());
        }
        return {};
    }

    // The channel must still publish what was installed.
    Result<void> confirm_channel_unchanged() {
        if (!work_) return {};
        auto again = updater_.api->fetch(kManifestResource, kManifestLimit);
        if (!again) return std::unexpected(again.error());
        if (crypto::sha256_hex(std::string_view(*again)) != digest_) return models::fail(Code::UPDATE_CHANGED);
        return {};
    }

    Result<void> write_cache() {
        const auto write_start = updater_.clock().now();
        if (dirty_) {
            models::CacheRecord record;
            record.installation = key_;
            record.root_created = root_created_;
            record.manifest = digest_;
            record.files = std::move(new_files_);
            for (std::size_t i = 0; i < kept_.size(); ++i) {
                if (!kept_[i]) continue;
                const PlannedFile& item = plan_[i];
                record.files.insert_or_assign(std::string(item.path()),
                                              models::Cached{std::string(item.sha256()), *kept_[i]});
            }
            if (auto written = write_cache_record(cache_file_, record); !written) {
                set(&models::UpdateTimings::cacheWriteMs, write_start);
                return std::unexpected(write_error());
            }
        }
        set(&models::UpdateTimings::cacheWriteMs, write_start);
        return {};
    }

    Updater& updater_;
    StatusTracker& status_;
    SharedTimings& timings_;
    const std::string& root_path_;
    const JobOptions& options_;
    const runtime::CancelToken& cancel_;

    std::shared_ptr<const models::Manifest> manifest_;
    std::string digest_;
    JobPlan plan_;
    GameRoot root_;
    std::string key_;
    std::filesystem::path cache_file_;
    std::optional<std::uint64_t> root_created_;
    // Full verification and a stale record until an accepted record says
    // otherwise.
    bool full_verification_ = true;
    bool dirty_ = true;
    bool work_ = false;
    // The accepted record's entries by plan index (none without a record).
    PlannedRecord record_;
    // The stamps of the planned files that stay, by plan index.
    std::vector<std::optional<models::Stamp>> kept_;
    // The files installed by this job.
    models::CachedFiles new_files_;
    std::vector<PlanEntry> pending_;
    std::vector<std::string> obsolete_;
    Clock::time_point validation_start_;
    Clock::time_point cache_read_start_;
    Clock::time_point download_start_;
    RestoreOnExit restore_;
};

}  // namespace

Result<void> Updater::run_job(const std::string& root_path, const JobOptions& options,
                              const runtime::CancelToken& cancel) {
    return JobEngine(*this, root_path, options, cancel).run();
}

}  // namespace marlin::updater
