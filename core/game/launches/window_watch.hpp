// The wait for a started client's window: the launch counts as done only
// once the client shows a window that can be seen. Only the owning process
// decides which windows count, never a title. The client is never ended
// here.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/models/error_record.hpp"
#include "core/models/game_instance.hpp"
#include "core/platform/process.hpp"
#include "core/platform/window_list.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::launches {

struct WatchSettings {
    std::chrono::milliseconds deadline{std::chrono::seconds(60)};
    std::chrono::milliseconds pause{250};
};

struct WindowProbe {
    std::uint32_t pid = 0;
    bool found = false;
};

// Called for each window: a viewable window owned by the probe's process
// sets found and stops the walk (answers false); anything else goes on.
bool find_visible_window(WindowProbe& probe, const platform::WindowInfo& window) noexcept;

// Polls at once, then after every pause: the client's process must still
// be the one started ("GAME_START_FAILED" otherwise; a refused access
// counts as running), then one of its windows must be visible (success).
// Only after a poll without a window is the deadline looked at
// ("GAME_WINDOW_TIMEOUT"). A cancelled watch ends as "GAME_START_FAILED".
Result<void> watch_game_process(const models::Instance& client, platform::WindowList& windows,
                                const WatchSettings& settings,
                                const runtime::MonotonicClock& clock = runtime::real_monotonic_clock(),
                                const platform::ProcessTable& processes = platform::system_process_table(),
                                const runtime::CancelToken& cancel = runtime::CancelToken::none());

}  // namespace marlin::launches
