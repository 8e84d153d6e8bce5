/*
 * Adds 180 seconds to the time passed in; the clock is not read here.
 */
#include "core/models/ticket_window.hpp"

namespace marlin::models {

namespace {
constexpr std::int64_t kWindowSeconds = 180;
}

text::Expected<text::DateTime> ticket_window_end(const text::DateTime& now) { return now.plus_seconds(kWindowSeconds); }

}  // namespace marlin::models
