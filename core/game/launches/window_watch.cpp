/*
 * Polls a started client until it shows a window, dies, runs out of time or is cancelled. Each
 * round checks the process, then walks the windows with a fresh probe that find_visible_window
 * fills in.
 */
#include "core/game/launches/window_watch.hpp"

#include "core/game/launches/process_checks.hpp"
#include "core/runtime/sleep.hpp"

namespace marlin::launches {

bool find_visible_window(WindowProbe& probe, const platform::WindowInfo& window) noexcept {
    if (window.viewable && window.owner_pid == probe.pid) {
        probe.found = true;
        return false;
    }
    return true;
}

Result<void> watch_game_process(const models::Instance& client, platform::WindowList& windows,
                                const WatchSettings& settings, const runtime::MonotonicClock& clock,
                                const platform::ProcessTable& processes, const runtime::CancelToken& cancel) {
    // Fixed once, so the pauses and slow walks all count against it.
    const auto deadline = runtime::deadline_after(clock.now(), settings.deadline);
    for (;;) {
        // Checked before the windows, so an ended client fails at once instead of waiting for the
        // deadline.
        if (!process_alive(client.createdAt, client.pid, AccessDenied::alive, processes)) {
            return models::fail(Code::GAME_START_FAILED);
        }
        WindowProbe probe{client.pid, false};
        // A display that cannot be reached shows no window; the deadline
        // then decides.
        (void)windows.enumerate(
            [&probe](const platform::WindowInfo& window) { return find_visible_window(probe, window); });
        if (probe.found) return {};
        // Tested after the walk, so even a zero deadline gets one full poll.
        if (clock.now() >= deadline) return models::fail(Code::GAME_WINDOW_TIMEOUT);
        // Cancellation is noticed in this pause, so a window found first still means success.
        if (runtime::sleep_for(settings.pause, clock, cancel) == runtime::SleepResult::cancelled) {
            return models::fail(Code::GAME_START_FAILED);
        }
    }
}

}  // namespace marlin::launches
