// Byte counts that stop at the largest value instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>

namespace marlin::updater {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace marlin::updater
