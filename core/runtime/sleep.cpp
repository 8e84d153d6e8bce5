/*
 * A sleep is a wait whose condition never comes true, leaving the deadline or a cancellation to
 * end it; sleep_for first turns its delay into a deadline.
 */
#include "core/runtime/sleep.hpp"

#include <condition_variable>
#include <mutex>

#include "core/runtime/wait.hpp"

namespace marlin::runtime {

SleepResult sleep_until(MonotonicClock::time_point deadline, const MonotonicClock& clock, const CancelToken& cancel) {
    if (cancel.is_cancelled()) return SleepResult::cancelled;
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // The mutex is local and guards no data; it is there because the wait needs a held lock.
    const WaitStatus status = wait_until(lock, cv, clock, deadline, cancel, [] { return false; });
    return status == WaitStatus::cancelled ? SleepResult::cancelled : SleepResult::completed;
}

SleepResult sleep_for(MonotonicClock::duration delay, const MonotonicClock& clock, const CancelToken& cancel) {
    return sleep_until(deadline_after(clock.now(), delay), clock, cancel);
}

}  // namespace marlin::runtime
