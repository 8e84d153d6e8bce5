// Wall-clock (calendar) time as an interface, for records that carry dates.
#pragma once

#include <chrono>
#include <cstdint>

namespace marlin::runtime {

class WallClock {
public:
    using time_point = std::chrono::system_clock::time_point;

    virtual ~WallClock() = default;

    virtual time_point now() const = 0;

    // Nanoseconds since 1970-01-01 00:00:00 UTC (negative before it).
    std::int64_t unix_nanos() const;
};

class RealWallClock final : public WallClock {
public:
    time_point now() const override;
};

const WallClock& real_wall_clock() noexcept;

std::int64_t to_unix_nanos(WallClock::time_point t) noexcept;
WallClock::time_point from_unix_nanos(std::int64_t nanos) noexcept;

}  // namespace marlin::runtime
