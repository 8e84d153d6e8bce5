// The limit on activity writes: at least 5 s between two writes and at most
// 5 writes in any 20 s, however often the player's state changes and across
// reconnections.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include "core/runtime/monotonic_clock.hpp"

namespace marlin::presence {

inline constexpr std::chrono::seconds kSendSpacing{5};
inline constexpr std::chrono::seconds kSendWindow{20};
inline constexpr std::size_t kSendsPerWindow = 5;

// When each activity write (a clearing one included) started, oldest first.
using SendLog = std::deque<runtime::MonotonicClock::time_point>;

// Drops the entries that are kSendWindow old or older; an entry not in the
// past counts as new.
void drop_expired_sends(SendLog& log, runtime::MonotonicClock::time_point now);

// The instant from which the next activity write may start (`now` or
// earlier means at once); drops expired entries first.
runtime::MonotonicClock::time_point next_send_time(SendLog& log, runtime::MonotonicClock::time_point now);

}  // namespace marlin::presence
