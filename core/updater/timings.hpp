// The timing record of an updater's jobs, shared between the job, the
// blocking work it hands out and the status snapshot.
#pragma once

#include <chrono>
#include <mutex>

#include "core/models/progress_records.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::updater {

// A short blocking mutex over one UpdateTimings: held only for a copy or one
// change, never across a wait.
class SharedTimings {
public:
    SharedTimings() = default;
    SharedTimings(const SharedTimings&) = delete;
    SharedTimings& operator=(const SharedTimings&) = delete;

    // Runs `change` on the record under the lock.
    template <class Change>
    void update(Change&& change) {
        std::lock_guard lock(mutex_);
        change(value_);
    }

    models::UpdateTimings snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Every duration and counter back to 0 (the start of a job).
    void reset() {
        std::lock_guard lock(mutex_);
        value_ = models::UpdateTimings{};
    }

private:
    mutable std::mutex mutex_;
    models::UpdateTimings value_;
};

// Milliseconds from `since` to `until`, fractions kept, as the record holds
// durations.
inline double elapsed_ms(runtime::MonotonicClock::time_point since, runtime::MonotonicClock::time_point until) {
    return std::chrono::duration<double, std::milli>(until - since).count();
}

}  // namespace marlin::updater
