// The timing record of an update engine behind its own short mutex. The job
// and hashing write it one value at a time; the status snapshot copies it
// while it holds the status lock, so this lock comes after the status lock
// and nothing may take the status lock while holding it.
#pragma once

#include <mutex>
#include <utility>

#include "core/models/progress_records.hpp"

namespace marlin::updater {

class TimingRecord {
public:
    TimingRecord() = default;
    TimingRecord(const TimingRecord&) = delete;
    TimingRecord& operator=(const TimingRecord&) = delete;

    models::UpdateTimings snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Every duration and counter back to zero (the start of a job).
    void reset() {
        std::lock_guard lock(mutex_);
        value_ = models::UpdateTimings{};
    }

    // Calls `change(record)` under the lock. `change` must be short and must
    // not reach the status or this record again.
    template <class Change>
    void update(Change&& change) {
        std::lock_guard lock(mutex_);
        std::forward<Change>(change)(value_);
    }

private:
    mutable std::mutex mutex_;
    models::UpdateTimings value_;
};

}  // namespace marlin::updater
