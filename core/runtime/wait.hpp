// Condition-variable waits that also end on cancellation and on a deadline
// measured on any MonotonicClock (a fake one included). Every blocking
// primitive of the runtime waits through these.
#pragma once

#include <condition_variable>
#include <mutex>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/function_ref.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::runtime {

enum class WaitStatus { ready, timed_out, cancelled };

// Each wait blocks on `cv` until `ready()` holds, `cancel` is cancelled or
// (for the timed forms) `clock` reaches the deadline, checked in that order,
// so a ready state wins over a cancellation that arrives at the same time.
// `lock` must hold the mutex that guards what `ready` reads and that is held
// while that state changes; whoever changes it notifies `cv`. As with any
// condition-variable wait the lock is released while blocked (and also
// briefly to register for cancellation and clock jumps), and held again on
// return, when the status is still true.

WaitStatus wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const CancelToken& cancel,
                FunctionRef<bool()> ready);

WaitStatus wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const MonotonicClock& clock,
                      MonotonicClock::time_point deadline, const CancelToken& cancel, FunctionRef<bool()> ready);

WaitStatus wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const MonotonicClock& clock,
                    MonotonicClock::duration timeout, const CancelToken& cancel, FunctionRef<bool()> ready);

}  // namespace marlin::runtime
