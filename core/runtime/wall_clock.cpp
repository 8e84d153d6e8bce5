/*
 * Converts between system clock instants and signed nanosecond counts, and supplies the
 * process-wide clock that reads the system time.
 */
#include "core/runtime/wall_clock.hpp"

namespace marlin::runtime {

std::int64_t to_unix_nanos(WallClock::time_point t) noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

WallClock::time_point from_unix_nanos(std::int64_t nanos) noexcept {
    // Where the system clock ticks more coarsely than a nanosecond, the remainder is cut towards
    // zero: with 100 ns ticks, 250 becomes 200.
    return WallClock::time_point(
        std::chrono::duration_cast<WallClock::time_point::duration>(std::chrono::nanoseconds(nanos)));
}

std::int64_t WallClock::unix_nanos() const { return to_unix_nanos(now()); }

WallClock::time_point RealWallClock::now() const { return std::chrono::system_clock::now(); }

const WallClock& real_wall_clock() noexcept {
    static const RealWallClock* const kClock = new RealWallClock;
    return *kClock;
}

}  // namespace marlin::runtime
