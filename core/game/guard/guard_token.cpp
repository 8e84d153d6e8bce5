/*
 * Draws the random bytes of a handshake token and turns them into hexadecimal secret text,
 * reporting a failed draw or an exception as the same error.
 */
#include "core/game/guard/guard_token.hpp"

#include <array>
#include <cstdint>

#include "core/crypto/hex.hpp"
#include "core/game/guard/guard_protocol.hpp"
#include "core/text/wipe.hpp"

namespace marlin::guard {

Result<models::SecretText> new_token(platform::RandomSource& random) {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    const auto filled = random.fill(bytes);
    if (!filled) {
        wipe_bytes(bytes.data(), bytes.size());
        return models::fail(Code::GAME_GUARD);
    }
    try {
        std::string hex = crypto::to_hex(bytes);
        // The raw bytes are worth as much as the token, so they are wiped as soon as the digits
        // exist.
        wipe_bytes(bytes.data(), bytes.size());
        return models::SecretText::take(hex);
    } catch (...) {
        wipe_bytes(bytes.data(), bytes.size());
        return models::fail(Code::GAME_GUARD);
    }
}

}  // namespace marlin::guard
