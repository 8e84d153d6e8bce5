/*
 * Turns key text into a checked Ed25519 key in two stages: the hex decoding accepts any even
 * length, and parse_verifying_key then adds the size and curve checks, giving one error code for
 * each kind of failure.
 */
#include "core/updater/verifying_key.hpp"

#include <algorithm>

#include "core/crypto/hex.hpp"
#include "core/text/utf8.hpp"

namespace marlin::updater {

std::optional<std::vector<std::uint8_t>> decode_public_key(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.size() % 2 != 0) return std::nullopt;
    return crypto::from_hex(trimmed, crypto::HexCase::any);
}

Result<crypto::Ed25519PublicKey> parse_verifying_key(std::string_view text) {
    const auto bytes = decode_public_key(text);
    // The size is settled before the copy, which writes every decoded byte into a fixed array.
    if (!bytes || bytes->size() != crypto::kEd25519PublicKeySize) return models::fail(Code::UPDATE_SIGNATURE);
    crypto::Ed25519PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    if (!crypto::ed25519_public_key_valid(key)) return models::fail(Code::UPDATE_SIGNATURE);
    return key;
}

}  // namespace marlin::updater
