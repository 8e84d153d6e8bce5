/*
 * Keeps an updater's status under one lock and sends copies of it to the UI. Operations hand a
 * small change to change_status, which applies it, raises the revision and either pushes at once
 * or leaves the push to a timer; install_default_status replaces the state without this. The
 * transfer rate, the remaining time, the paused phase and the timings are worked out on each copy
 * and not stored. Locks nest in the order timer link, push lock, status lock, timing lock, so a
 * push starts after the status lock is released.
 */
#include "core/updater/status_tracker.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"
#include "core/updater/log_domain.hpp"
#include "core/updater/saturating.hpp"
#include "core/updater/status_probe.hpp"

namespace marlin::updater {

namespace {

using Clock = runtime::MonotonicClock;
using models::UpdateStatus;

// Ceiling for the percentage while work is still running; status_finish sets 100 itself, so a
// count that reaches or passes its total does not look like a finished job.
constexpr double kPercentBeforeEnd = 99.9;

// A change is pushed at once, or only when the last push is older than
// push_interval.
enum class Push : std::uint8_t { throttled, forced };

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> values) {
    return std::find(values.begin(), values.end(), text) != values.end();
}

// `downloaded + change`, kept within 0 and the largest u64.
std::uint64_t apply_change(std::uint64_t downloaded, std::int64_t change) {
    if (change >= 0) return saturating_add(downloaded, static_cast<std::uint64_t>(change));
    // Negating through the unsigned type also covers the smallest int64.
    const std::uint64_t back = 0 - static_cast<std::uint64_t>(change);
    // With 100 downloaded, a change of -30 gives 70 and a change of -150 gives 0 instead of
    // wrapping.
    return back >= downloaded ? 0 : downloaded - back;
}

// Active seconds as whole seconds plus nanoseconds / 10^9.
double as_seconds(Clock::duration d) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// Converting a double outside the target's range is undefined in C++, so both ends are handled
// before the cast. The negated comparison also turns a NaN into 0.
std::uint64_t truncate_rate(double rate) {
    // 2^64: anything from here up is not representable.
    constexpr double kBeyond = 18446744073709551616.0;
    if (!(rate >= 0.0)) return 0;
    if (rate >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rate);
}

// The process timer runs on the real clock only.
runtime::Timer* timer_for(runtime::Timer* given, const Clock& clock) {
    // A tracker on another clock that is given no timer gets none; a change it holds back then
    // waits until a later change is pushed.
    if (given != nullptr) return given;
    return &clock == &runtime::real_monotonic_clock() ? &runtime::process_timer() : nullptr;
}

}  // namespace

// Lives behind a pointer, so the tracker can be moved while the mutexes, and the address the timer
// link holds, stay where they are.
struct StatusTracker::Impl {
    // What the timer's work reaches the tracker through; emptied when the
    // tracker goes, so late work does nothing.
    struct HeldPush {
        std::mutex lock;
        Impl* tracker = nullptr;
    };

    Impl(EmitStatus emit_fn, runtime::Executor& e, const Clock& c, runtime::Timer* t)
        : emit(emit_fn ? std::make_shared<const EmitStatus>(std::move(emit_fn)) : nullptr),
          executor(&e),
          clock(&c),
          timer(timer_for(t, c)) {
        state = initial_state();
        held_push->tracker = this;
    }

    ~Impl() {
        // The timer's work holds this lock for its whole run, so destruction waits for work in
        // progress, and later work finds a null tracker.
        std::lock_guard lock(held_push->lock);
        held_push->tracker = nullptr;
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    StatusState initial_state() const {
        StatusState s;
        const auto now = clock->now();
        s.rate_start = now;
        s.last_emit = now;
        return s;
    }

    // The initial state with the next runId; called with status_lock held.
    void install_default_locked() {
        // Read before the state is replaced. The revision goes back to its initial value with the
        // new state, so revisions are comparable within one runId only.
        const std::uint64_t run_id = state.record.runId + 1;
        state = initial_state();
        state.record.runId = run_id;
        // What the last run held back is not worth telling any more.
        held = false;
    }

    // Called with status_lock held; takes the timing lock after it.
    UpdateStatus snapshot_locked() const {
        UpdateStatus copy = state.record;
        const auto now = clock->now();
        const auto elapsed = std::max(now - state.rate_start, Clock::duration::zero());
        auto paused = state.paused_total;
        // A pause still open is not in paused_total yet. With 10 s since rate_start, 3 s of closed
        // pauses and 2 s of open pause, 5 s are active, and 1000 bytes give a rate of 200.
        if (state.pause_began) paused += now - *state.pause_began;
        const auto active = paused > elapsed ? Clock::duration::zero() : elapsed - paused;
        const double seconds = as_seconds(active);

        copy.bytesPerSecond = 0;
        copy.etaSeconds.reset();
        // Below one active second the divisor is too small for a steady figure, so the rate stays
        // 0 and no remaining time is given.
        if (seconds >= 1.0 && copy.downloadState == "active") {
            copy.bytesPerSecond = truncate_rate(static_cast<double>(state.rate_bytes) / seconds);
            if (copy.bytesPerSecond > 0) {
                const std::uint64_t left = copy.total > copy.downloaded ? copy.total - copy.downloaded : 0;
                // Rounds up: 1001 bytes left at 200 per second give 5 + 1 = 6 seconds. Testing the
                // remainder avoids the overflow that adding to the dividend first could cause.
                copy.etaSeconds = left / copy.bytesPerSecond + (left % copy.bytesPerSecond != 0 ? 1 : 0);
            }
        }
        // The paused phase exists in the copy alone, so the stored phase shows again after
        // resuming. A run that has ended or not begun is not shown as paused.
        if (pause_watch.get() && !is_one_of(copy.phase, {"ready", "error", "idle"})) {
            copy.phase = "paused";
            copy.bytesPerSecond = 0;
            copy.etaSeconds.reset();
        }
        copy.diagnostics = timings.snapshot();
        return copy;
    }

    UpdateStatus snapshot() const {
        std::lock_guard lock(status_lock);
        return snapshot_locked();
    }

    // The change procedure behind every operation: apply, raise the
    // revision, and push unless throttled.
    template <class Change>
    void change_status(Push push_as, Change&& change) {
        bool pushing = false;
        std::optional<Clock::time_point> push_held_at;
        {
            std::lock_guard lock(status_lock);
            // Runs with the status lock held, so the change must not call the snapshot or another
            // operation of the tracker: the mutex is not recursive.
            std::forward<Change>(change)(state);
            ++state.record.revision;
            const auto now = clock->now();
            if (push_as == Push::forced || now - state.last_emit > kPushInterval) {
                state.last_emit = now;
                // This push carries the whole record, so it also covers changes held back earlier.
                held = false;
                pushing = true;
            } else {
                held = true;
                // One piece of timer work at a time is enough, since it will send whatever the
                // record holds by then.
                if (timer != nullptr && !held_push_due) {
                    held_push_due = true;
                    // The first instant at which the throttle lets a change through.
                    push_held_at = state.last_emit + kPushInterval + Clock::duration(1);
                }
            }
        }
        // Both calls come after the lock is released: the push takes the status lock again for its
        // snapshot.
        if (push_held_at) schedule_held_push(*push_held_at);
        if (pushing) counted_push();
    }

    void schedule_held_push(Clock::time_point at) {
        // Captures the shared link and not this object, which may be gone when the timer fires.
        timer->at(at, [link = held_push] {
            std::lock_guard lock(link->lock);
            if (link->tracker != nullptr) link->tracker->push_held();
        });
    }

    // The timer's work: the change held back, unless a push since took it
    // along. A push since then also starts the interval afresh.
    void push_held() {
        std::optional<Clock::time_point> again_at;
        {
            std::lock_guard lock(status_lock);
            // A push has already taken the change along. Clearing the flag lets the next held
            // change ask the timer again.
            if (!held) {
                held_push_due = false;
                return;
            }
            const auto now = clock->now();
            if (now - state.last_emit <= kPushInterval) {
                // held_push_due stays set here, so changes arriving meanwhile do not schedule a
                // second piece of work.
                again_at = state.last_emit + kPushInterval + Clock::duration(1);
            } else {
                held = false;
                held_push_due = false;
                state.last_emit = now;
            }
        }
        if (again_at) {
            schedule_held_push(*again_at);
            return;
        }
        counted_push();
    }

    void counted_push() {
        // Counted before the snapshot is taken, so the pushed record includes its own push. The
        // count rises even when there is no callback.
        timings.update([](models::UpdateTimings& t) { ++t.progressEvents; });
        push();
    }

    // Posts a snapshot to the executor. The lock keeps the posts in the
    // order of the snapshots; the callback runs later on the executor's
    // thread, with no lock of the tracker held, and may read or change the
    // status.
    void push() {
        if (!emit) return;
        std::lock_guard lock(push_lock);
        try {
            executor->post([emit = emit, record = snapshot()]() mutable {
                // The callback is not supposed to fail; if it throws anyway,
                // the record is dropped.
                try {
                    (*emit)(std::move(record));
                } catch (...) {
                    platform::log::caught(kLogDomain, "status push");
                }
            });
        } catch (...) {
            // A record that could not be posted is dropped and not retried; the state is kept, so
            // a later push carries its content.
            platform::log::caught(kLogDomain, "status push");
        }
    }

    // Shared with the posted work, which may run after the tracker is gone.
    std::shared_ptr<const EmitStatus> emit;
    // The executor, clock and timer are not owned and must outlive their use by the tracker.
    runtime::Executor* executor;
    const Clock* clock;
    runtime::Timer* timer;

    mutable std::mutex status_lock;
    StatusState state;
    // Under the status lock: a change is not pushed yet; the timer has work
    // for it.
    bool held = false;
    bool held_push_due = false;
    std::shared_ptr<HeldPush> held_push = std::make_shared<HeldPush>();
    // Shared, so that a holder of shared_timings can go on writing after the tracker is gone.
    std::shared_ptr<SharedTimings> timings_ptr = std::make_shared<SharedTimings>();
    // Must stay below timings_ptr: members are initialised in order of declaration, and this
    // reference is bound to what the pointer holds.
    SharedTimings& timings = *timings_ptr;
    runtime::Watch<bool> pause_watch{false};

    std::mutex push_lock;
};

StatusTracker::StatusTracker(EmitStatus emit, runtime::Executor& executor, const runtime::MonotonicClock& clock,
                             runtime::Timer* timer)
    : impl_(std::make_unique<Impl>(std::move(emit), executor, clock, timer)) {}

// Defaulted here because unique_ptr needs the complete Impl to destroy it. A moved-from tracker
// has no Impl, so it may be destroyed or assigned to, but not used.
StatusTracker::~StatusTracker() = default;
StatusTracker::StatusTracker(StatusTracker&&) noexcept = default;
StatusTracker& StatusTracker::operator=(StatusTracker&&) noexcept = default;

UpdateStatus StatusTracker::status_snapshot() const { return impl_->snapshot(); }

UpdateStatus StatusTracker::status(const std::optional<std::string>& folder,
                                   std::span<const std::string_view> required_files) {
    UpdateStatus seen = impl_->snapshot();
    // The disk is looked at just while the initial action is open; once an answer or a job has
    // replaced it, the call returns the first snapshot.
    if (seen.phase != "idle" || seen.clientAction != "checking") return seen;

    // The work keeps its own copy of the folder but only a view of required_files, which is valid
    // because the caller waits for the result below.
    auto probe = runtime::spawn_blocking(
        [folder, required_files] { return probe_client_action_blocking(folder, required_files); });
    auto outcome = probe.join_result();
    // An outer failure means that the probe gave no answer of its own, and it is reported as a
    // read error.
    const Result<std::string> answer =
        outcome ? std::move(*outcome) : Result<std::string>(models::fail(Code::UPDATE_READ));

    // The runId from the first snapshot goes along, so an answer that arrives after a job has
    // begun is discarded.
    status_set_initial_action(seen.runId, answer);
    return impl_->snapshot();
}

models::UpdateTimings StatusTracker::timings_snapshot() const { return impl_->timings.snapshot(); }

SharedTimings& StatusTracker::timings() noexcept { return impl_->timings; }

std::shared_ptr<SharedTimings> StatusTracker::shared_timings() const noexcept { return impl_->timings_ptr; }

const runtime::Watch<bool>& StatusTracker::pause_watch() const noexcept { return impl_->pause_watch; }

bool StatusTracker::is_paused() const { return impl_->pause_watch.get(); }

// Does nothing unless a job holds the permit.
void StatusTracker::set_paused(const runtime::Permit& job_permit, bool paused) {
    // Only looked at: taking and giving back would make a job start at the
    // same moment fail as busy.
    if (job_permit.is_available()) return;
    // The flag and the pause times change together: two commands racing
    // cannot leave the flag off with a pause still open in the rate.
    impl_->change_status(Push::forced, [&](StatusState& s) {
        const auto now = impl_->clock->now();
        impl_->pause_watch.send(paused);
        // Repeating a command leaves the times alone. Paused at 10 s, again at 12 s and resumed at
        // 15 s, 5 s are added to paused_total.
        if (paused && !s.pause_began) {
            s.pause_began = now;
        } else if (!paused && s.pause_began) {
            s.paused_total += now - *s.pause_began;
            s.pause_began.reset();
        }
    });
}

Result<void> StatusTracker::wait_if_paused(const runtime::CancelToken& cancel) const {
    // Only the receiver is used after this line: the tracker may be
    // destroyed while we wait.
    auto receiver = impl_->pause_watch.subscribe();
    // Marking the value as seen while reading it means that a change between this look and the
    // wait still wakes the wait. The loop looks again after each wake, as the flag may be set once
    // more.
    while (receiver.get_and_mark_seen()) {
        if (receiver.wait_changed(cancel) != runtime::WatchStatus::changed) return models::fail(Code::UPDATE_DOWNLOAD);
    }
    return {};
}

// Releases waiting work without a push; the pause times are left as they are.
void StatusTracker::clear_pause_flag() { impl_->pause_watch.send(false); }

namespace {

void apply_begin(StatusState& s, bool full, std::string_view previous_action, bool assess_only) {
    auto& r = s.record;
    r.phase = "checking";
    r.verificationState = "active";
    // A quick check keeps a known "update" or "download", so the button does not lose it while
    // checking; after "download", a full check shows "verify".
    r.clientAction = !full && (previous_action == "update" || previous_action == "download")
                         ? std::string(previous_action)
                         : "verify";
    r.verificationMode = full ? "full" : "quick";
    r.retryAction = full ? "repair" : assess_only ? "assess" : "install";
}

}  // namespace

// Neither raises the revision nor pushes, so the UI learns of the new state with the next push.
void StatusTracker::install_default_status() {
    std::lock_guard lock(impl_->status_lock);
    impl_->install_default_locked();
}

void StatusTracker::reset_status_for_folder(runtime::Permit& job_permit) {
    // Held until the function returns, so no job can start during the reset. While a job runs, its
    // status is left alone.
    auto permit = job_permit.try_acquire();
    if (!permit) return;
    // The lambda ignores its argument because install_default_locked works on the same state,
    // under the lock that change_status already holds.
    impl_->change_status(Push::forced, [&](StatusState&) { impl_->install_default_locked(); });
}

void StatusTracker::status_begin(bool full, std::string_view previous_action, bool assess_only) {
    impl_->change_status(Push::forced, [&](StatusState& s) { apply_begin(s, full, previous_action, assess_only); });
}

void StatusTracker::begin_job(bool full, bool assess_only) {
    impl_->change_status(Push::forced, [&](StatusState& s) {
        // Copied first, because installing the defaults wipes it. Both steps share one change, so
        // no snapshot can show the bare initial state between them.
        const std::string previous_action = s.record.clientAction;
        impl_->install_default_locked();
        apply_begin(s, full, previous_action, assess_only);
    });
}

void StatusTracker::status_set_mode(bool full) {
    impl_->change_status(Push::forced, [&](StatusState& s) { s.record.verificationMode = full ? "full" : "quick"; });
}

void StatusTracker::status_set_plan(const models::Manifest& manifest, std::uint64_t plan_items) {
    impl_->change_status(Push::forced, [&](StatusState& s) {
        auto& r = s.record;
        r.version = manifest.version;
        r.totalFiles = plan_items;
        r.verificationTotalKnown = true;
        r.verificationStage = "local";
    });
}

void StatusTracker::status_set_current_file(std::string_view path) {
    impl_->change_status(Push::throttled, [&](StatusState& s) { s.record.currentFile = std::string(path); });
}

void StatusTracker::status_hash_progress() {
    impl_->change_status(Push::throttled, [](StatusState& s) {
        auto& r = s.record;
        ++r.checkedFiles;
        // The floor of 1 avoids dividing by zero for an empty plan. One file of three gives about
        // 33.3, and the third gives 99.9.
        const double of = static_cast<double>(std::max<std::uint64_t>(r.totalFiles, 1));
        r.percent = std::min(static_cast<double>(r.checkedFiles) / of * 100.0, kPercentBeforeEnd);
    });
}

void StatusTracker::status_pending(bool no_client, std::uint64_t pending_bytes) {
    impl_->change_status(Push::forced, [&](StatusState& s) {
        auto& r = s.record;
        r.clientAction = no_client ? "download" : "update";
        r.downloadTotalKnown = true;
        r.total = pending_bytes;
        r.downloadState = "waiting";
        r.verificationState = "complete";
        r.currentFile.reset();
    });
}

void StatusTracker::status_downloading(bool work, std::uint64_t pending_items, std::uint64_t total_bytes,
                                       bool no_client) {
    const auto now = impl_->clock->now();
    impl_->change_status(Push::forced, [&](StatusState& s) {
        auto& r = s.record;
        const bool pending = pending_items > 0;
        // Without work the run counts as a check and offers "verify". With work, pending items
        // mean downloading; none left means going straight to installing.
        r.phase = !work ? "checking" : pending ? "downloading" : "installing";
        r.downloadState = pending ? "active" : "complete";
        r.verificationState = r.downloadState;
        r.downloadTotalKnown = true;
        if (pending) {
            r.verificationStage = "downloaded";
            // The counters start again, now measured against the items to download instead of the
            // whole plan.
            r.checkedFiles = 0;
            r.totalFiles = pending_items;
        }
        r.percent = 0.0;
        r.total = total_bytes;
        r.clientAction = !work ? "verify" : !pending ? "update" : no_client ? "download" : "update";
        s.rate_start = now;
        s.rate_bytes = 0;
        s.paused_total = Clock::duration::zero();
        // A pause already open is cut to the part inside the new interval; otherwise time from
        // before rate_start would be subtracted from the active time.
        if (s.pause_began) s.pause_began = now;
    });
}

void StatusTracker::status_update_stage() {
    impl_->change_status(Push::forced, [](StatusState& s) { s.record.clientAction = "update"; });
}

void StatusTracker::status_installing(bool work) {
    impl_->change_status(Push::forced, [&](StatusState& s) {
        auto& r = s.record;
        // Without work the phase is left as it was, so a run that installs nothing does not
        // announce an installation.
        if (work) r.phase = "installing";
        r.downloadState = "complete";
        r.verificationState = "complete";
        r.currentFile.reset();
    });
}

// Advances the file count but not the percentage, which add_download_progress derives from bytes
// during a download.
void StatusTracker::status_touch() {
    impl_->change_status(Push::throttled, [](StatusState& s) { ++s.record.checkedFiles; });
}

void StatusTracker::add_download_progress(std::int64_t change, std::uint64_t network_bytes, std::string_view path) {
    impl_->change_status(Push::throttled, [&](StatusState& s) {
        auto& r = s.record;
        r.downloaded = apply_change(r.downloaded, change);
        // Network bytes are kept apart from the change in progress, which may be negative or come
        // from elsewhere, so the rate reflects what was received.
        s.rate_bytes = saturating_add(s.rate_bytes, network_bytes);
        r.currentFile = std::string(path);
        // 50 of 200 bytes give 25; a total of 0 gives 0 instead of a division by zero.
        r.percent = r.total > 0 ? std::min(static_cast<double>(r.downloaded) / static_cast<double>(r.total) * 100.0,
                                           kPercentBeforeEnd)
                                : 0.0;
    });
}

void StatusTracker::status_finish(bool assess_only, const Result<void>& result) {
    impl_->change_status(Push::forced, [&](StatusState& s) {
        auto& r = s.record;
        // An assessment that leaves something to fetch ends idle and keeps its action for the
        // button. The checks for success below therefore skip an idle record, which would
        // otherwise turn to "play".
        if (assess_only && (r.clientAction == "update" || r.clientAction == "download")) {
            r.phase = "idle";
        } else {
            r.phase = result ? "ready" : "error";
        }
        if (result) {
            if (r.phase != "idle") {
                r.percent = 100.0;
                r.downloadState = "complete";
                r.verificationState = "complete";
                r.clientAction = "play";
            }
        } else {
            r.error = result.error();
            // Just the stages still running turn to an error; one that was complete or waiting
            // keeps its state.
            if (r.downloadState == "active") r.downloadState = "error";
            if (r.verificationState == "active") r.verificationState = "error";
        }
    });
}

void StatusTracker::status_set_initial_action(std::uint64_t run_id_seen, const Result<std::string>& answer) {
    impl_->change_status(Push::forced, [&](StatusState& s) {
        auto& r = s.record;
        // Checked again under the lock, because a job or another probe may have changed the record
        // since the caller looked.
        if (r.runId != run_id_seen || r.phase != "idle" || r.clientAction != "checking") return;
        if (answer) {
            r.clientAction = *answer;
        } else {
            r.clientAction = "verify";
            // Leaving the idle phase also stops status from probing again after a failure.
            r.phase = "error";
            r.error = answer.error();
        }
    });
}

// Overrides whatever phase the record is in, and sets the retry to a new assessment.
void StatusTracker::mark_changed() {
    impl_->change_status(Push::forced, [](StatusState& s) {
        auto& r = s.record;
        r.phase = "error";
        r.clientAction = "verify";
        r.retryAction = "assess";
        r.verificationState = "error";
        r.error = ErrorRecord::of(Code::UPDATE_CHANGED);
    });
}

}  // namespace marlin::updater
