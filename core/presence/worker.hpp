// The presence worker: the one long-lived task that follows the latest
// PresenceControl. While presence is enabled it keeps a connection to the
// Discord client open, reconnecting after 5 s and then after growing delays
// up to 30 s, and writes the wanted state as an activity within the send
// limit; when presence is disabled or stopped it clears the activity (when
// the limit allows) and closes the connection. It ends when stopped, when
// the service is gone, or at once when the built-in configuration is refused.
//
// Nothing it does is shown to the player; a fault inside it ends only the
// worker.
#pragma once

#include <functional>
#include <string>

#include "core/presence/discord_ipc.hpp"
#include "core/presence/presence_state.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/watch.hpp"

namespace marlin::presence {

inline constexpr std::chrono::seconds kConnectLimit{2};
inline constexpr std::chrono::seconds kFirstRetryDelay{5};
inline constexpr std::chrono::seconds kLongestRetryDelay{30};

enum class WorkerState { starting, idle, connecting, waiting_to_retry, connected, ended };

struct WorkerSettings {
    // The built-in presence configuration (see config.hpp).
    std::string config_text;
    IpcEndpoint endpoint;
    // Measures the connection time-out, the retry delays and the send
    // limit; must outlive the worker.
    const runtime::MonotonicClock* clock = &runtime::real_monotonic_clock();
    // Told on the worker's thread each time it enters a state, before it
    // waits there (for diagnostics and tests); may be empty.
    std::function<void(WorkerState)> observer;
};

// Runs until the worker ends. Cancelling `abort` ends it at its next wait
// without another write.
void run_worker(runtime::WatchReceiver<PresenceControl> control, WorkerSettings settings,
                const runtime::CancelToken& abort);

}  // namespace marlin::presence
