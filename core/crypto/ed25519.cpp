#include "core/crypto/ed25519.hpp"

#include <sodium.h>

#include "core/crypto/sodium_init.hpp"

namespace marlin::crypto {

static_assert(crypto_sign_PUBLICKEYBYTES == kEd25519PublicKeySize);
static_assert(crypto_sign_BYTES == kEd25519SignatureSize);

bool ed25519_public_key_valid(const Ed25519PublicKey& key) noexcept {
    ensure_sodium();
    return crypto_core_ed25519_is_valid_point(key.data()) == 1;
}

bool ed25519_verify(const Ed25519PublicKey& key, ByteView message, ByteView signature) noexcept {
    if (signature.size() != kEd25519SignatureSize) {
        return false;
    }
    ensure_sodium();
    // libsodium's detached verification (built without its compatibility
    // switch, as distributions ship it) refuses non-canonical S, small-order
    // R and small-order or non-canonical keys.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace marlin::crypto
