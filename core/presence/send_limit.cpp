/*
 * Works out from the log of past writes when the next may start, dropping expired entries first.
 */
#include "core/presence/send_limit.hpp"

#include <algorithm>

namespace marlin::presence {

void drop_expired_sends(SendLog& log, runtime::MonotonicClock::time_point now) {
    while (!log.empty() && log.front() <= now && now - log.front() >= kSendWindow) log.pop_front();
}

runtime::MonotonicClock::time_point next_send_time(SendLog& log, runtime::MonotonicClock::time_point now) {
    drop_expired_sends(log, now);
    if (log.empty()) return now;
    const auto spaced = log.back() + kSendSpacing;
    if (log.size() < kSendsPerWindow) return spaced;
    // Entries at 0, 5, 6, 11 and 12 s give max(20, 17), so 20 s.
    return std::max(log.front() + kSendWindow, spaced);
}

}  // namespace marlin::presence
