/*
 * Fills the caller's buffer from libsodium, which must be started before its generator is used.
 */
#include "core/crypto/random.hpp"

#include <sodium.h>

#include "core/crypto/sodium_init.hpp"

namespace marlin::crypto {

void random_bytes(std::span<std::uint8_t> out) noexcept {
    ensure_sodium();
    randombytes_buf(out.data(), out.size());
}

}  // namespace marlin::crypto
