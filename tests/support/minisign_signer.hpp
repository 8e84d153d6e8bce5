// A minisign signer for tests, on libsodium: writes public-key files (and
// their one-line Base64 form, as the launcher's setting holds it) and
// signature files in the prehashed and the legacy format, and the broken
// variants a verifier must refuse. Its output is checked once against the
// reference minisign command (tests/crypto/minisign_cross_check_test.cpp).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace marlin::test_support {

enum class SignatureFormat {
    prehashed,  // "ED": the signature covers the BLAKE2b-512 digest of the file
    legacy,     // "Ed": it covers the file itself
};

// What is wrong with a signature file on purpose.
enum class SignatureFlaw {
    none,
    // The algorithm bytes name neither format.
    unknown_algorithm,
    // Another key id than the key's (the signature itself is sound).
    other_key_id,
    // The file signature is made over other bytes.
    wrong_message,
    // The trusted comment was changed after signing.
    altered_trusted_comment,
    // The global signature has a flipped bit.
    broken_global_signature,
    // The signature line is cut short.
    truncated_signature_line,
    // The trusted-comment line lacks its prefix.
    missing_trusted_prefix,
};

class MinisignSigner {
public:
    using KeyId = std::array<std::uint8_t, 8>;
    using Seed = std::array<std::uint8_t, crypto_sign_SEEDBYTES>;

    // A fresh key pair; with a seed, the same pair every time.
    explicit MinisignSigner(KeyId key_id = {0x8e, 0x4a, 0x21, 0x03, 0xd7, 0x5c, 0x90, 0x1f});
    MinisignSigner(KeyId key_id, std::uint8_t seed_byte);
    MinisignSigner(KeyId key_id, const Seed& seed);

    const KeyId& key_id() const noexcept { return key_id_; }
    // What the pair is made from; a secret.
    Seed seed() const;

    // "untrusted comment: ...\n" and the Base64 key line.
    std::string public_key_file() const;
    // The Base64 text of the whole public-key file (152 characters).
    std::string public_key_setting() const;
    // The key line alone, as minisign -P takes it.
    std::string public_key_line() const;

    // The four-line signature file of `message`.
    std::string signature_file(std::string_view message, std::string_view trusted_comment,
                               SignatureFormat format = SignatureFormat::prehashed,
                               SignatureFlaw flaw = SignatureFlaw::none) const;
    // The Base64 text of the whole signature file: what a release document
    // carries as "signature".
    std::string signature_text(std::string_view message, std::string_view trusted_comment,
                               SignatureFormat format = SignatureFormat::prehashed,
                               SignatureFlaw flaw = SignatureFlaw::none) const;

private:
    std::string sign(std::string_view message) const;

    KeyId key_id_;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

// The trusted comment a release signer writes: a time stamp, the file name
// and "version:" with the version.
std::string release_trusted_comment(std::string_view version);

}  // namespace marlin::test_support
