// The update engine of one client edition: what an update job needs besides
// the game folder, and the state through which jobs, commands and the UI
// meet. Built once at start-up and shared by reference for the life of the
// process.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/ed25519.hpp"
#include "core/models/error_record.hpp"
#include "core/models/progress_records.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/permit.hpp"
#include "core/runtime/watch.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/job_runner.hpp"
#include "core/updater/job_services.hpp"
#include "core/updater/manifest_memo.hpp"
#include "core/updater/pause_gate.hpp"
#include "core/updater/status_tracker.hpp"
#include "core/updater/timings.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::updater {

// Beyond this, more threads only queue on the same disk and locks.
inline constexpr std::size_t kMaxExaminationThreads = 8;
std::size_t default_examination_threads() noexcept;

class Updater final : public JobRunner {
public:
    // Parses the key text (parse_verifying_key: "UPDATE_SIGNATURE" when it
    // is refused) and sets every field to its initial value, with the
    // "system_en" layout and no session. Every pushed status is posted to
    // `executor` (which must outlive the updater) for `emit`. `clock` serves
    // every instant the updater and its jobs take.
    static Result<std::shared_ptr<Updater>> create(
        std::string_view key_text, std::filesystem::path cache_dir, runtime::Executor& executor, EmitStatus emit,
        const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

    // Gives the updater the session (dropping an earlier one), the "system"
    // folder and its 11 required files; nothing else changes. Only before
    // the updater is shared: these fields are read without a lock.
    static std::shared_ptr<Updater> with_system_layout(std::shared_ptr<Updater> self,
                                                       std::shared_ptr<AuthorisedSource> session);

    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // True while a job holds the job permit; possibly stale by the time
    // the caller acts. It only reads the permit, so unlike taking and giving
    // it back it never makes a job start that happens at the same moment
    // fail as busy.
    bool is_busy() const noexcept override { return !job_permit.is_available(); }

    void set_low_spec_textures(bool enabled) noexcept override { low_spec_textures.store(enabled); }

    // The gate for one blocking step of a job: this updater's pause flag
    // and the job's token, on this updater's clock.
    PauseGate pause_gate(runtime::CancelToken job) const;

    const runtime::MonotonicClock& clock() const noexcept { return *clock_; }

    // Runs one whole update job on the blocking pool and waits for it:
    // "UPDATE_BUSY" at once while another job runs. The permit is given back
    // only after the final status was reported, whatever the outcome.
    // `root` is the game folder as the configuration gives it.
    Result<void> start_job(std::string_view root, JobOptions options) override;

    // The engine of one job, on the calling (blocking) thread; the caller
    // holds the permit and reports the end. `cancel` is the job's own token:
    // it reaches pause waits, hashing and the downloads.
    Result<void> run_job(const std::string& root, const JobOptions& options, const runtime::CancelToken& cancel);

    // Fixed after set-up.
    const std::filesystem::path cache_dir;
    std::span<const std::string_view> required_files;
    std::string_view system_dir;
    // The session of authorised requests; none for an edition that never
    // fetches.
    std::shared_ptr<AuthorisedSource> session;
    const crypto::Ed25519PublicKey verifying_key;
    // Where jobs fetch "manifest.json" and its signature; a job without one
    // fails with "UPDATE_NETWORK".
    std::shared_ptr<UpdateSource> api;
    // Downloads and installs one planned file; a job with pending files and
    // none fails with "UPDATE_DOWNLOAD".
    DownloadTask download_task;
    // Free space of the game folder's file system.
    FreeSpaceProbe free_space = root_free_space;
    // Hands a job's body to a blocking thread: the runtime's blocking pool.
    // Tests stand in one that cannot run it.
    JobSpawner spawn_job = spawn_job_blocking;
    // Threads that examine the planned files of a job at once (the job's own
    // included): by default one per core, at most max_examination_threads.
    std::size_t examination_threads = default_examination_threads();

    // Shared state; each member guards itself.
    // Held by the running job; only ever tried.
    runtime::Permit job_permit;
    // The status record, the pause flag and the timing record, each behind
    // its own short lock (status before timings).
    StatusTracker status;
    ManifestMemo manifest_memo;
    // The edition's low-spec textures setting, copied in before each job.
    std::atomic<bool> low_spec_textures{false};

private:
    Updater(std::filesystem::path cache_dir, crypto::Ed25519PublicKey key, runtime::Executor& executor, EmitStatus emit,
            const runtime::MonotonicClock& clock);

    const runtime::MonotonicClock* clock_;
};

}  // namespace marlin::updater
