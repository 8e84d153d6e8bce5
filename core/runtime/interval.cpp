/*
 * Both tick calls get the pending instant from due() and store the following one only when they
 * deliver it, so a cancelled or too early call leaves that tick pending.
 */
#include "core/runtime/interval.hpp"

#include "core/runtime/sleep.hpp"

namespace marlin::runtime {

Interval::Interval(const MonotonicClock& clock, duration period)
    : clock_(clock), period_(period > duration::zero() ? period : duration(1)) {}

Interval::time_point Interval::due() {
    const time_point now = clock_.now();
    if (!next_) {
        next_ = now;
    } else if (now > *next_) {
        // Late: move on to the first tick of the schedule at or after now.
        const auto late = now - *next_;
        auto periods = late / period_;
        // The division truncates, so a remainder needs one more period: with next_ at 100, period
        // 10 and now 125, periods goes from 2 to 3 and the tick lands on 130.
        if (*next_ + periods * period_ < now) ++periods;
        next_ = *next_ + periods * period_;
    }
    return *next_;
}

std::optional<Interval::time_point> Interval::tick(const CancelToken& cancel) {
    const time_point at = due();
    if (sleep_until(at, clock_, cancel) == SleepResult::cancelled) return std::nullopt;
    next_ = at + period_;
    return at;
}

std::optional<Interval::time_point> Interval::try_tick() {
    const time_point at = due();
    if (clock_.now() < at) return std::nullopt;
    next_ = at + period_;
    return at;
}

}  // namespace marlin::runtime
