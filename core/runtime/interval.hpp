// A periodic schedule whose first tick is due at once and which skips the
// ticks its consumer was too late for instead of delivering them in a burst.
#pragma once

#include <optional>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::runtime {

class Interval {
public:
    using time_point = MonotonicClock::time_point;
    using duration = MonotonicClock::duration;

    // The clock must outlive the interval. A period below one clock tick is
    // taken as one tick.
    Interval(const MonotonicClock& clock, duration period);

    // Waits for the next tick and returns its scheduled instant, or nothing
    // when `cancel` was cancelled first (the tick stays due). The first call
    // returns at once and fixes the schedule: ticks fall on that instant
    // plus whole periods. A call made after one or more ticks went by waits
    // for the first tick of the schedule at or after now.
    std::optional<time_point> tick(const CancelToken& cancel = CancelToken::none());

    // The same without waiting: the tick when one is due now, else nothing.
    std::optional<time_point> try_tick();

    duration period() const noexcept { return period_; }

private:
    time_point due();

    const MonotonicClock& clock_;
    duration period_;
    // The tick to deliver next; empty until the first tick.
    std::optional<time_point> next_;
};

}  // namespace marlin::runtime
