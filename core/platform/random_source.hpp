// The system's random generator as a service that may fail, for callers
// that must answer with their own error instead of stopping the process.
#pragma once

#include <cstdint>
#include <span>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills every byte of `out` or fails; on failure `out` holds nothing
    // the caller may use.
    virtual OsResult<void> fill(std::span<std::uint8_t> out) noexcept = 0;
};

// The kernel's generator (getrandom), never a seeded user-space one.
RandomSource& system_random() noexcept;

}  // namespace marlin::platform
