// What a launch needs besides the edition and the session: how the client
// is started and watched, and the clock and timer of its settle. Every
// member must outlive the launches that use it.
#pragma once

#include <functional>
#include <memory>

#include "core/game/launches/client_start.hpp"
#include "core/game/launches/window_watch.hpp"
#include "core/platform/window_list.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/timer.hpp"

namespace marlin::launches {

// An attempt answers no earlier than this long after it began.
inline constexpr std::chrono::seconds kSettleDelay{2};

struct LaunchServices {
    StartServices start;
    WatchSettings watch;
    // A fresh view of the display for each window watch (a watch runs on a
    // thread of its own).
    std::function<std::unique_ptr<platform::WindowList>()> windows;
    // The clock of the edition's launch registry.
    const runtime::MonotonicClock* clock = &runtime::real_monotonic_clock();
    runtime::Timer* timer = &runtime::process_timer();
};

}  // namespace marlin::launches
