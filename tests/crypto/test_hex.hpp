// Hexadecimal literals for the crypto tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/crypto/hex.hpp"

namespace marlin::crypto::testing {

// Text that from_hex refuses yields the two bytes de ad instead of an exception.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    return from_hex(text, HexCase::any).value_or(std::vector<std::uint8_t>{0xde, 0xad});
}

// N cannot be deduced from the text, so the caller has to name it.
template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view text) {
    std::array<std::uint8_t, N> out{};
    from_hex(text, out, HexCase::any);
    return out;
}

}  // namespace marlin::crypto::testing
