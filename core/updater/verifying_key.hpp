// The manifest verification key as the deployment gives it: a text of 64
// hexadecimal digits, normally followed by one line feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/crypto/ed25519.hpp"
#include "core/models/error_record.hpp"

namespace marlin::updater {

// The text without white space (Unicode) at either end, decoded two digits
// per byte from the start, letters of either case; none for an odd length
// or a character that is not a hexadecimal digit. Any even length decodes.
std::optional<std::vector<std::uint8_t>> decode_public_key(std::string_view text);

// The decoded key when it is exactly 32 bytes forming a valid Ed25519
// public key (a canonical curve point, not of small order, in the
// prime-order subgroup); "UPDATE_SIGNATURE" for any failure.
Result<crypto::Ed25519PublicKey> parse_verifying_key(std::string_view text);

}  // namespace marlin::updater
