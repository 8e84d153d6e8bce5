/*
 * Holds a blocking step while the pause flag is set, and tells it through pass() whether to go on.
 */
#include "core/updater/pause_gate.hpp"

#include <utility>

namespace marlin::updater {

PauseGate::PauseGate(runtime::WatchReceiver<bool> paused, runtime::CancelToken cancel,
                     const runtime::MonotonicClock& clock, runtime::MonotonicClock::duration poll_interval)
    : paused_(std::move(paused)), cancel_(std::move(cancel)), clock_(&clock), poll_interval_(poll_interval) {}

bool PauseGate::pass() {
    if (on_pass) on_pass(passes_);
    ++passes_;
    while (true) {
        // Checked before the flag, so a cancelled job gets false even when it isn't paused.
        if (cancel_.is_cancelled()) return false;
        if (!paused_.get_and_mark_seen()) return true;
        switch (paused_.wait_for_change(poll_interval_, *clock_, cancel_)) {
            case runtime::WatchStatus::cancelled: return false;
            case runtime::WatchStatus::closed: return !cancel_.is_cancelled();
            // Neither outcome proves a resume, so the loop reads the token and flag again.
            case runtime::WatchStatus::changed:
            case runtime::WatchStatus::timed_out: break;
        }
    }
}

}  // namespace marlin::updater
