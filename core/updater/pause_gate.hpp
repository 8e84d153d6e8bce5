// What a blocking step of an update job (hashing a file, expanding an
// object) obeys between two reads: the updater's pause flag and the job's
// cancellation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/watch.hpp"

namespace marlin::updater {

inline constexpr std::chrono::milliseconds kPausePollInterval{50};

// Copyable; each blocking step takes its own copy (a receiver remembers what
// it has seen, so copies must not be shared between threads).
//
// The job's token matters because a blocking step cannot be abandoned from
// outside: once its job has failed or been dropped, a hash or an expansion
// that ran on would keep reading, and an expansion would keep writing into
// a staging name that the next job of the same manifest uses too. Both poll
// the token with the pause flag, so they end within one read of the abort,
// also while paused.
class PauseGate {
public:
    PauseGate(runtime::WatchReceiver<bool> paused, runtime::CancelToken cancel,
              const runtime::MonotonicClock& clock = runtime::real_monotonic_clock(),
              runtime::MonotonicClock::duration poll_interval = kPausePollInterval);

    // Returns at once while not paused. While paused it waits, reading the
    // flag again after each `poll_interval` and at once when the flag is
    // sent, holding no lock while it waits; the step is never abandoned for
    // a pause. False when the token is cancelled (before or during the
    // wait): the caller ends its step. A flag whose sending side is gone can
    // never be resumed, so such a pause ends at once instead of forever.
    bool pass();

    bool cancelled() const noexcept { return cancel_.is_cancelled(); }

    // The clock the step measures its own durations with.
    const runtime::MonotonicClock& clock() const noexcept { return *clock_; }

    // Test hook: called at the start of every pass() with the number of
    // earlier passes, so a test can pause or cancel at an exact read.
    // Production code sets none.
    std::function<void(std::uint64_t)> on_pass;

private:
    runtime::WatchReceiver<bool> paused_;
    runtime::CancelToken cancel_;
    const runtime::MonotonicClock* clock_;
    runtime::MonotonicClock::duration poll_interval_;
    std::uint64_t passes_ = 0;
};

}  // namespace marlin::updater
