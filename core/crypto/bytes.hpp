// Byte views shared by the crypto helpers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace marlin::crypto {

using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, for callers that keep binary data in strings.
inline ByteView as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace marlin::crypto
