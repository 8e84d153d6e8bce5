// Run identifiers: the launch key of a play without a game account. Shaped
// like a game-account identifier (lower-case hexadecimal in groups of 8, 4,
// 4, 4 and 12), carrying a nanosecond count that only ever rises within
// the process, so that every play gets a key of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/runtime/wall_clock.hpp"

namespace marlin::launches {

// The count as 32 zero-padded hexadecimal digits in the five groups; the
// first 16 digits are always zeros.
std::string format_run_id(std::uint64_t count);

class RunIdCounter {
public:
    // The larger of the last count + 1 and `clock_nanos`, which becomes the
    // last count; safe to call from any number of threads at once.
    std::uint64_t next(std::uint64_t clock_nanos) noexcept;

    // A fresh identifier from the wall clock's nanoseconds since 1970 (0
    // while the clock reads an earlier time).
    std::string next_id(const runtime::WallClock& clock);

private:
    std::atomic<std::uint64_t> last_{0};
};

// next_id on the one counter that every edition of this process shares.
std::string new_run_id(const runtime::WallClock& clock = runtime::real_wall_clock());

}  // namespace marlin::launches
