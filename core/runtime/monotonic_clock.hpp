// Monotonic time as an interface, so that time-outs, sleeps and intervals can
// be driven by a fake clock in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/runtime/registration.hpp"

namespace marlin::runtime {

class MonotonicClock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~MonotonicClock() = default;

    virtual time_point now() const = 0;

    // The two members below are what the waits of wait.hpp build on; other
    // code waits through those helpers rather than calling these.

    // Calls `wake` whenever this clock's time jumps instead of passing by
    // itself (a fake clock being advanced). Must be called without holding
    // any lock that `wake` takes. The real clock never jumps and returns an
    // empty registration.
    virtual Registration on_jump(std::function<void()> wake) const = 0;

    // Blocks on `cv` until it is notified or this clock reaches `deadline`;
    // may return early for no reason. A clock whose time only moves by jumps
    // waits for the notification that on_jump arranges.
    virtual void block_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             time_point deadline) const = 0;
};

// `now + delay`, saturating instead of overflowing for huge delays; negative
// delays count as zero.
MonotonicClock::time_point deadline_after(MonotonicClock::time_point now, MonotonicClock::duration delay) noexcept;

class RealMonotonicClock final : public MonotonicClock {
public:
    time_point now() const override;
    Registration on_jump(std::function<void()> wake) const override;
    void block_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     time_point deadline) const override;
};

// The process's real monotonic clock (never destroyed, so usable at exit).
const MonotonicClock& real_monotonic_clock() noexcept;

}  // namespace marlin::runtime
