/*
 * Computes 64-byte BLAKE2b digests without a key through libsodium, either in one call or
 * piecewise with update() and finish(); both ways give the same digest for the same bytes.
 */
#include "core/crypto/blake2b.hpp"

#include <sodium.h>

#include "core/crypto/sodium_init.hpp"

namespace marlin::crypto {

static_assert(crypto_generichash_BYTES_MAX == 64);

struct Blake2b512::State {
    crypto_generichash_state state;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) { reset(); }
Blake2b512::~Blake2b512() = default;
// The state moves with the object, so a moved-from hasher must be assigned to before it is used
// again.
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;

void Blake2b512::reset() noexcept {
    ensure_sodium();
    crypto_generichash_init(&state_->state, nullptr, 0, 64);
}

void Blake2b512::update(ByteView bytes) noexcept {
    crypto_generichash_update(&state_->state, bytes.data(), bytes.size());
}

Blake2b512Digest Blake2b512::finish() noexcept {
    Blake2b512Digest digest{};
    crypto_generichash_final(&state_->state, digest.data(), digest.size());
    // libsodium's final call ends the state, so it is started afresh here and the next update()
    // begins a new message.
    reset();
    return digest;
}

Blake2b512Digest blake2b_512(ByteView bytes) noexcept {
    ensure_sodium();
    Blake2b512Digest digest{};
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    return digest;
}

}  // namespace marlin::crypto
