// Presence: the one entry into the Discord presence. It holds the latest
// wanted presence in a single-value channel and owns the worker that turns
// it into activities on the Discord client. Publishing never blocks on the
// worker and never queues: several quick changes reach it as one.
//
// One instance for the life of the process, shared by reference; none of
// its operations fails.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "core/presence/presence_state.hpp"
#include "core/presence/worker.hpp"
#include "core/runtime/join_handle.hpp"
#include "core/runtime/watch.hpp"

namespace marlin::presence {

// How long the exit waits for the worker to clear the activity and close.
inline constexpr std::chrono::milliseconds kShutdownLimit{800};

class Presence {
public:
    // Publishes {InLauncher, `enabled`, not stopped} and starts the worker
    // at once. `settings.clock` also measures the shutdown wait.
    Presence(bool enabled, WorkerSettings settings);
    // Shuts down, and waits for an aborted worker to be gone, since it
    // uses the clock and connector it was given.
    ~Presence();
    Presence(const Presence&) = delete;
    Presence& operator=(const Presence&) = delete;

    // Each returns whether a change was published: only a value that
    // differs from the current one wakes the worker.
    bool set_enabled(bool enabled);
    // Does nothing once stopped.
    bool set_state(const PresenceState& state);

    // Sets `stopped` and wakes the worker, every time.
    void send_stop();

    // Stops the worker and waits for it, at most kShutdownLimit; one that
    // takes longer is aborted and nothing more is sent. A second call
    // returns at once.
    void shutdown();

    // The value published now.
    PresenceControl control() const { return control_watch.get(); }

private:
    runtime::Watch<PresenceControl> control_watch;
    const runtime::MonotonicClock& clock_;
    std::mutex worker_mutex_;
    std::optional<runtime::JoinHandle<void>> worker_slot;
    runtime::JoinHandle<void> aborted_worker_;
};

}  // namespace marlin::presence
