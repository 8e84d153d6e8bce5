// Turns the default GLib main context in a test until a condition holds.
#pragma once

#include <glib.h>

#include <chrono>

#include "support/time_factor.hpp"

namespace marlin::test_support {

// Iterates the default main context until `done` holds or `bound` has
// passed (by default ten seconds, scaled like every bound that only turns a
// hang into a failure); whether it holds.
template <class Done>
bool iterate_until(Done done, std::chrono::milliseconds bound = scaled(std::chrono::seconds(10))) {
    const gint64 deadline =
        g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(bound).count();
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

}  // namespace marlin::test_support
