// Random bytes from the operating system's generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace marlin::crypto {

// Fills the buffer with bytes from the kernel's random generator (getrandom
// on Linux, through libsodium). Never fails: without a random source the
// process stops at the first use.
void random_bytes(std::span<std::uint8_t> out) noexcept;

template <std::size_t N>
std::array<std::uint8_t, N> random_array() noexcept {
    std::array<std::uint8_t, N> out;
    random_bytes(out);
    return out;
}

}  // namespace marlin::crypto
