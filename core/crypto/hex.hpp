// Hexadecimal text of bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/bytes.hpp"

namespace marlin::crypto {

// Which letters a hexadecimal text may use. Digest texts that the launcher
// compares byte for byte are lower-case only; key texts accept either case.
enum class HexCase { lower, any };

// Lower-case digits, two per byte, the high half of each byte first.
std::string to_hex(ByteView bytes);

// Decodes exactly `out.size()` bytes: the text must be exactly twice that
// long and made of hexadecimal digits of the allowed case. Nothing is
// trimmed. On failure `out` may hold part of the result.
bool from_hex(std::string_view text, std::span<std::uint8_t> out, HexCase letters) noexcept;

// Decodes a text of any even length.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text, HexCase letters);

// True when the text is exactly `length` hexadecimal digits of the allowed
// case.
bool is_hex(std::string_view text, std::size_t length, HexCase letters) noexcept;

}  // namespace marlin::crypto
