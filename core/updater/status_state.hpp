// What an updater keeps about its status besides the record itself: the
// clocks and counters the snapshot derives the transfer rate from.
#pragma once

#include <cstdint>
#include <optional>

#include "core/models/progress_records.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::updater {

struct StatusState {
    using time_point = runtime::MonotonicClock::time_point;
    using duration = runtime::MonotonicClock::duration;

    // Without its derived fields (diagnostics, bytesPerSecond, etaSeconds),
    // which only a snapshot fills in.
    models::UpdateStatus status;
    // Start of the interval the transfer rate is averaged over.
    time_point rate_start{};
    // Time of the last push to the UI.
    time_point last_emit{};
    // Paused time inside the rate interval, closed pauses only.
    duration paused_total{};
    // Start of the pause in progress.
    std::optional<time_point> pause_began;
    // Bytes received from the network inside the rate interval.
    std::uint64_t rate_bytes = 0;
};

// The initial state: the initial record, both instants `now`, no pause and
// no bytes.
inline StatusState default_status(runtime::MonotonicClock::time_point now) {
    StatusState state;
    state.rate_start = now;
    state.last_emit = now;
    return state;
}

}  // namespace marlin::updater
