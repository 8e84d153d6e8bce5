// Ed25519 signature verification in its strict form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/crypto/bytes.hpp"

namespace marlin::crypto {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicKeySize>;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureSize>;

// A key fit to be configured as a verification key: the canonical
// compressed encoding of a curve point that is not of small order (not a
// weak key). It must also lie in the prime-order subgroup, which every key
// made by Ed25519 key generation does; a point with a small-order component
// mixed in is refused too, as no honest signer can hold it.
bool ed25519_public_key_valid(const Ed25519PublicKey& key) noexcept;

// Strict verification of a detached signature over the exact message
// bytes: besides the signature equation, the signature's S must be
// canonical (below the group order), and a signature whose R is of small
// order, or a key that is of small order or not canonically encoded, is
// refused. A signature of any length other than 64 bytes is refused.
bool ed25519_verify(const Ed25519PublicKey& key, ByteView message, ByteView signature) noexcept;

}  // namespace marlin::crypto
