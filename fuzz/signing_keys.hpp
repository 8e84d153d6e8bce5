// The keys of the harnesses that check signatures, each made from a fixed
// seed, so that seeds in the corpus may carry their signatures
// (make_signed_seeds.py writes those seeds with the same keys).
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/crypto/ed25519.hpp"
#include "core/crypto/minisign.hpp"

namespace marlin::fuzz {

// What the release harnesses take as the installer that was signed.
inline constexpr std::string_view kSignedInstaller = "the installer the fuzzers sign\n";

struct KeyPair {
    crypto::Ed25519PublicKey public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};

    // The pair whose 32-byte seed is `fill` repeated.
    explicit KeyPair(unsigned char fill) {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        seed.fill(fill);
        crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
    }

    crypto::Ed25519Signature sign(std::string_view message) const {
        crypto::Ed25519Signature out{};
        crypto_sign_detached(out.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secret.data());
        return out;
    }
};

// The manifest signer: seed "M" x 32.
inline const KeyPair& manifest_key() {
    static const KeyPair kKey('M');
    return kKey;
}

// The release signer: seed "R" x 32, key id "MARLINFZ".
inline const crypto::MinisignPublicKey& release_key() {
    static const crypto::MinisignPublicKey kKey = [] {
        crypto::MinisignPublicKey key;
        key.key = KeyPair('R').public_key;
        constexpr std::string_view kId = "MARLINFZ";
        for (std::size_t i = 0; i < key.key_id.size(); ++i) key.key_id[i] = static_cast<std::uint8_t>(kId[i]);
        return key;
    }();
    return kKey;
}

}  // namespace marlin::fuzz
