// minisign public keys and signatures: reading and verification.
//
// Public-key file (two lines):
//   untrusted comment: <any text>
//   base64( "Ed" || key id (8 bytes) || Ed25519 public key (32 bytes) )
// Signature file (four lines):
//   untrusted comment: <any text>
//   base64( algorithm (2 bytes) || key id (8 bytes) || signature (64 bytes) )
//   trusted comment: <any text>
//   base64( global signature (64 bytes) )
// The algorithm is "Ed" (legacy: the signature covers the message itself)
// or "ED" (prehashed: it covers the BLAKE2b-512 digest of the message). The
// global signature covers the signature bytes followed by the trusted
// comment's text, so the trusted comment cannot be changed without the key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/crypto/bytes.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/crypto/error.hpp"

namespace marlin::crypto {

using MinisignKeyId = std::array<std::uint8_t, 8>;

// Line rules shared by both readers: lines end with "\n" (a "\r" before it
// is dropped); the base64 lines are strict standard Base64 with padding
// and nothing around them; the comment lines must begin with their exact
// prefix; after the last line only empty lines may follow.
struct MinisignPublicKey {
    MinisignKeyId key_id{};
    Ed25519PublicKey key{};

    // The two-line file. The key must be a valid Ed25519 verification key
    // (`ed25519_public_key_valid`).
    static Expected<MinisignPublicKey> from_file_text(std::string_view text);
    // The Base64 text of the whole file, the form in which the launcher's
    // self-update key is configured (one line of 152 characters).
    static Expected<MinisignPublicKey> from_base64_file(std::string_view text);
    // The key line alone (the second line of the file).
    static Expected<MinisignPublicKey> from_key_line(std::string_view line);
};

enum class MinisignAlgorithm { legacy, prehashed };

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
    MinisignKeyId key_id{};
    Ed25519Signature signature{};
    std::string untrusted_comment;  // text after "untrusted comment: "
    std::string trusted_comment;    // text after "trusted comment: "
    Ed25519Signature global_signature{};

    static Expected<MinisignSignature> from_file_text(std::string_view text);
    // The Base64 text of the whole file, the form a release document carries.
    static Expected<MinisignSignature> from_base64_file(std::string_view text);
};

// Whether minisign_verify takes a signature of the legacy algorithm, made
// over the message itself instead of its digest.
enum class LegacySignatures : std::uint8_t { refuse, accept };

// Verifies, in this order: the signature's key id equals the key's; the
// algorithm is allowed (legacy ones only with LegacySignatures::accept); the
// signature over the message (or its BLAKE2b-512 digest); the global
// signature over the signature and the trusted comment. Both signatures are
// checked with strict Ed25519. Success means the trusted comment, too, is
// the signer's.
Expected<void> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature, ByteView message,
                               LegacySignatures legacy = LegacySignatures::accept);

}  // namespace marlin::crypto
