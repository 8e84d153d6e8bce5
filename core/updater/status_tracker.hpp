// The update status of one client edition: the record the UI shows, the
// operations through which the job, the download tasks, the launch sequence
// and the folder commands change it, the pushes to the UI, the snapshot that
// derives rate, remaining time and the "paused" phase, the first-query probe
// and the pause of a running job.
//
// Locks: the status lock (short, never held across a wait or the emit
// callback), then the timing record's lock; never the other way round. The
// push queue's lock comes before both and is never held while emitting. The
// lock of the held-back push comes before all of them: only its timer work
// and the tracker's end take it.
//
// Pushes reach the emit callback one at a time and in the order their
// snapshots were taken, so the UI never receives an older record after a
// newer one. The thread that finds the queue idle delivers every record
// queued while it emits, so a change may return before its own record has
// been delivered by another thread; the callback must not wait for threads
// that change the status.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/models/manifest_records.hpp"
#include "core/models/progress_records.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/permit.hpp"
#include "core/runtime/timer.hpp"
#include "core/runtime/watch.hpp"
#include "core/updater/timings.hpp"

namespace marlin::updater {

// Delivers one record to the UI; runs on the executor given to the tracker.
using EmitStatus = std::function<void(models::UpdateStatus)>;

// Unforced changes push only when the last push is older than this. One
// that is held back is pushed once the interval is over, even when no change
// follows it: the last bytes of a download and the files checked before a
// pause in the work must not wait for whatever the job does next.
inline constexpr std::chrono::nanoseconds kPushInterval = std::chrono::milliseconds(100);

// The stored status: the record without its derived fields (diagnostics,
// bytesPerSecond and etaSeconds are filled by the snapshot), and the clocks
// and counter of the transfer rate and the throttle.
struct StatusState {
    models::UpdateStatus record;
    // Start of the interval the transfer rate is averaged over.
    runtime::MonotonicClock::time_point rate_start{};
    runtime::MonotonicClock::time_point last_emit{};
    // Closed pauses inside the rate interval.
    runtime::MonotonicClock::duration paused_total{};
    std::optional<runtime::MonotonicClock::time_point> pause_began;
    // Bytes received from the network inside the rate interval.
    std::uint64_t rate_bytes = 0;

    friend bool operator==(const StatusState&, const StatusState&) = default;
};

class StatusTracker {
public:
    // Every push is posted to `executor`, in the order the snapshots are
    // taken. `executor`, `clock` and `timer` must outlive the tracker.
    // `timer` runs on `clock` and pushes the changes the throttle held back;
    // without one it is the process timer when `clock` is the real clock,
    // and none otherwise (a held-back change then waits for the next push).
    StatusTracker(EmitStatus emit, runtime::Executor& executor,
                  const runtime::MonotonicClock& clock = runtime::real_monotonic_clock(),
                  runtime::Timer* timer = nullptr);
    ~StatusTracker();
    // Moving is for construction time only, before any other thread uses it.
    StatusTracker(StatusTracker&&) noexcept;
    StatusTracker& operator=(StatusTracker&&) noexcept;
    StatusTracker(const StatusTracker&) = delete;
    StatusTracker& operator=(const StatusTracker&) = delete;

    // ---- reading ----

    // A copy with rate, remaining time, the "paused" phase and the timing
    // record filled in as of now.
    models::UpdateStatus status_snapshot() const;

    // The body of the status commands. While the record is still the
    // initial one (after start-up or a folder reset) it first probes
    // `folder` on the blocking pool and waits for it; a probe that ends
    // without an answer counts as "UPDATE_READ". The probe's failure is
    // recorded in the status, never returned. `required_files` must stay
    // valid during the call.
    models::UpdateStatus status(const std::optional<std::string>& folder,
                                std::span<const std::string_view> required_files);

    models::UpdateTimings timings_snapshot() const;
    // The record the job and hashing fill (reset at job start by the job).
    SharedTimings& timings() noexcept;
    // The same record, for blocking work that may outlive a borrowed reference.
    std::shared_ptr<SharedTimings> shared_timings() const noexcept;

    // ---- pause ----

    // The paused flag; blocking loops read its current value with get().
    const runtime::Watch<bool>& pause_watch() const noexcept;
    bool is_paused() const;

    // The pause command. Does nothing (no change, no push) unless a job holds
    // `job_permit`; the permit is only looked at, never taken. Otherwise
    // sends the flag (waking every waiter, also when it did not change) and
    // accounts the paused time, forced push.
    void set_paused(const runtime::Permit& job_permit, bool paused);

    // Returns at once when not paused, else once resumed. Fails with
    // "UPDATE_DOWNLOAD" when the tracker goes away while waiting, and also
    // when `cancel` is cancelled (an aborted task's result is not used).
    Result<void> wait_if_paused(const runtime::CancelToken& cancel = runtime::CancelToken::none()) const;

    // Sets the flag to not paused without touching the status: at the start
    // and at the end of every job, so that a pause never outlives its job.
    void clear_pause_flag();

    // ---- job start and folder reset ----

    // Replaces the state with the initial one, keeping runId + 1; revision 0;
    // nothing is pushed. The job start calls it just before status_begin.
    void install_default_status();

    // The folder commands after a successful folder change: ignored while a
    // job holds `job_permit` (taken for the duration of the reset, so no job
    // starts under it); otherwise the initial record with runId + 1, pushed
    // forced with revision 1.
    void reset_status_for_folder(runtime::Permit& job_permit);

    // ---- changes; each raises revision and pushes (forced or throttled) ----

    // forced
    void status_begin(bool full, std::string_view previous_action, bool assess_only);
    // The start of a job in one change, so that nothing another thread
    // changes (mark_changed) can fall between the two: the initial state
    // with runId + 1, then status_begin with the client action the record
    // held before; pushed forced with revision 1.
    void begin_job(bool full, bool assess_only);
    // forced
    void status_set_mode(bool full);
    // forced; `plan_items` is the number of planned files.
    void status_set_plan(const models::Manifest& manifest, std::uint64_t plan_items);
    // throttled
    void status_set_current_file(std::string_view path);
    // throttled
    void status_hash_progress();
    // forced; `pending_bytes` is the sum over the pending files of the size of
    // what is fetched (the compressed object's size when there is one).
    void status_pending(bool no_client, std::uint64_t pending_bytes);
    // forced; `pending_items` is the number of files to download.
    void status_downloading(bool work, std::uint64_t pending_items, std::uint64_t total_bytes, bool no_client);
    // forced
    void status_update_stage();
    // forced
    void status_installing(bool work);
    // throttled
    void status_touch();
    // throttled; `change` may be negative (bytes taken back).
    void add_download_progress(std::int64_t change, std::uint64_t network_bytes, std::string_view path);
    // forced
    void status_finish(bool assess_only, const Result<void>& result);
    // forced; applied only when no job start or folder reset happened since
    // `run_id_seen` was read and the record is still the initial one.
    void status_set_initial_action(std::uint64_t run_id_seen, const Result<std::string>& answer);
    // forced
    void mark_changed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace marlin::updater
