// Base64 with the standard alphabet of RFC 4648 and "=" padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/bytes.hpp"

namespace marlin::crypto {

// Standard alphabet ("+" and "/"), padded with "=" to a multiple of four
// characters. No line breaks. Empty input gives an empty text.
std::string base64_encode(ByteView bytes);
inline std::string base64_encode(std::string_view bytes) { return base64_encode(as_bytes(bytes)); }

// Strict decoding of the same form: standard alphabet only (no "-" or "_"),
// the padding required and exactly where it belongs, the unused low bits
// of the last character zero (one text per byte sequence), nothing else
// (no white space, no line breaks). An empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::optional<std::string> base64_decode_to_string(std::string_view text);

}  // namespace marlin::crypto
