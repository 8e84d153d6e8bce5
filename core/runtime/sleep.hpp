// Sleeps that end early on cancellation and follow whatever clock they are
// given (a fake clock's sleep ends when the test advances it).
#pragma once

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::runtime {

enum class SleepResult { completed, cancelled };

// A token that is already cancelled returns `cancelled` at once, even for a
// zero delay.
SleepResult sleep_until(MonotonicClock::time_point deadline, const MonotonicClock& clock,
                        const CancelToken& cancel = CancelToken::none());

SleepResult sleep_for(MonotonicClock::duration delay, const MonotonicClock& clock,
                      const CancelToken& cancel = CancelToken::none());

}  // namespace marlin::runtime
