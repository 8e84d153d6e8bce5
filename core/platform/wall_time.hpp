// Wall-clock readings used to name files (temporary and set-aside copies).
#pragma once

#include <cstdint>
#include <string>

namespace marlin::platform {

// A reading of the wall clock: whole seconds since 1970-01-01 00:00:00 UTC
// (negative before it) and the nanoseconds within that second.
struct WallTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0 to 999,999,999
};

WallTime wall_time_now() noexcept;

// The reading as whole nanoseconds since 1970 in plain decimal, without
// leading zeros or separators; "0" for any reading before 1970. Computed in
// 128 bits, so no reading of the clock overflows it.
std::string nanos_since_epoch_text(WallTime time);

}  // namespace marlin::platform
