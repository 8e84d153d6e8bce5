/*
 * Checks Ed25519 key validation and signature verification: published vectors must pass, while
 * inputs that a looser check would accept must be refused. libsodium supplies key pairs, point
 * arithmetic and scalar arithmetic, from which the tests build values an ordinary signer would not
 * produce. The small-order table serves the key tests as well as the forgeries.
 */
#include "core/crypto/ed25519.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string_view>
#include <vector>

#include "core/crypto/hex.hpp"
#include "tests/crypto/test_hex.hpp"

namespace marlin::crypto {
namespace {

using testing::hex;
using testing::hex_array;

// Hex text, decoded inside the test. A signature is 128 digits, the first 64 for R and the rest
// for S.
struct Rfc8032Case {
    std::string_view public_key;
    std::string_view message;
    std::string_view signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Rfc8032Case kRfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
     "027beceea1ec40a"},
};

// Encodings of the eight points of small order.
constexpr std::string_view kSmallOrderPoints[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
};

// Each vector must verify as published and then fail after one small change at a time, which shows
// that the message, both signature halves and the signature length all take part in the result.
TEST(Ed25519, VerifiesTheRfc8032Vectors) {
    for (const Rfc8032Case& c : kRfc8032) {
        const auto key = hex_array<32>(c.public_key);
        const std::vector<std::uint8_t> message = hex(c.message);
        std::vector<std::uint8_t> signature = hex(c.signature);
        EXPECT_TRUE(ed25519_public_key_valid(key));
        EXPECT_TRUE(ed25519_verify(key, message, signature));

        std::vector<std::uint8_t> longer = message;
        longer.push_back(0);
        EXPECT_FALSE(ed25519_verify(key, longer, signature));
        // Offsets 0 and 31 are the ends of R, 32 and 63 the ends of S. The same XOR is applied
        // again after the check, so each round alters a single bit and the signature is whole
        // again for the length checks below.
        for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
            signature[at] ^= 0x01;
            EXPECT_FALSE(ed25519_verify(key, message, signature)) << at;
            signature[at] ^= 0x01;
        }
        EXPECT_FALSE(ed25519_verify(key, message, ByteView(signature).first(63)));
        std::vector<std::uint8_t> padded = signature;
        padded.push_back(0);
        EXPECT_FALSE(ed25519_verify(key, message, padded));
    }
}

TEST(Ed25519, KeyValidationRefusesWeakAndMalformedKeys) {
    for (std::string_view point : kSmallOrderPoints) {
        EXPECT_FALSE(ed25519_public_key_valid(hex_array<32>(point))) << point;
    }
    // y = 2 is not the y of any curve point.
    EXPECT_FALSE(
        ed25519_public_key_valid(hex_array<32>("0200000000000000000000000000000000000000000000000000000000000000")));
    // y = 3 written as 3 + p: a non-canonical encoding.
    EXPECT_FALSE(
        ed25519_public_key_valid(hex_array<32>("f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")));

    // A real key with a small-order component added lies outside the
    // prime-order subgroup.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    Ed25519PublicKey key;
    std::copy(std::begin(pk), std::end(pk), key.begin());
    EXPECT_TRUE(ed25519_public_key_valid(key));
    // Entry 4 is a point T of order 8. The real key P has the odd prime order L, so L·(P+T) = L·T,
    // which is not the identity: the sum is a valid curve point but fails the subgroup check.
    const auto torsion = hex_array<32>(kSmallOrderPoints[4]);
    Ed25519PublicKey mixed;
    ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), key.data(), torsion.data()), 0);
    EXPECT_FALSE(ed25519_public_key_valid(mixed));
}

TEST(Ed25519, StrictVerificationRefusesWhatTheLooseEquationAccepts) {
    const std::vector<std::uint8_t> message = {'m', 'a', 'n', 'i', 'f', 'e', 's', 't'};

    // Identity key, identity R and S = 0 satisfy [S]B = R + [k]A for every
    // message: a loose verifier accepts this forgery.
    Ed25519PublicKey identity = hex_array<32>(kSmallOrderPoints[0]);
    std::vector<std::uint8_t> forged(64, 0);
    // Points are encoded as a little-endian y, so 01 followed by zeros is y = 1, the identity. The
    // last 32 bytes stay zero and are S.
    forged[0] = 0x01;
    EXPECT_FALSE(ed25519_verify(identity, message, forged));

    // A real key, R the identity and S = k·a: the equation holds, R is of
    // small order.
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    Ed25519PublicKey key;
    std::copy(std::begin(pk), std::end(pk), key.begin());
    unsigned char expanded[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(expanded, seed, sizeof seed);
    // The secret scalar is the first half of SHA-512 of the seed after clamping: the low three
    // bits and bit 255 are cleared and bit 254 is set. It must match the scalar behind pk, or the
    // equation checked below would not hold.
    expanded[0] &= 248;
    expanded[31] &= 127;
    expanded[31] |= 64;
    unsigned char wide[64] = {};
    std::copy(expanded, expanded + 32, wide);
    unsigned char a[32];
    crypto_core_ed25519_scalar_reduce(a, wide);
    // k is SHA-512 of R, public key and message, in that order, reduced modulo L. R must be the
    // very bytes placed in the signature, since another encoding would give another k.
    std::vector<std::uint8_t> hashed(forged.begin(), forged.begin() + 32);  // R
    hashed.insert(hashed.end(), std::begin(pk), std::end(pk));
    hashed.insert(hashed.end(), message.begin(), message.end());
    unsigned char k_wide[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(k_wide, hashed.data(), hashed.size());
    unsigned char k[32];
    crypto_core_ed25519_scalar_reduce(k, k_wide);
    unsigned char s[32];
    crypto_core_ed25519_scalar_mul(s, k, a);
    unsigned char sb[32];
    unsigned char ka[32];
    // The noclamp variants multiply by the scalar as given; clamping would change s and k and
    // break the equation.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb, s), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(ka, k, pk), 0);
    ASSERT_TRUE(std::equal(sb, sb + 32, ka));  // [S]B = R + [k]A with R the identity
    std::vector<std::uint8_t> small_r = forged;
    std::copy(s, s + 32, small_r.begin() + 32);
    EXPECT_FALSE(ed25519_verify(key, message, small_r));

    // A genuine signature with S + L in place of S: the same point, not the
    // canonical scalar.
    std::vector<std::uint8_t> signature(64);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), sk);
    ASSERT_TRUE(ed25519_verify(key, message, signature));
    const std::vector<std::uint8_t> order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // Adds L byte by byte from the low end: 0xf0 + 0xed = 0x1dd stores 0xdd and carries 1.
        const unsigned sum = signature[32 + i] + order[i] + carry;
        signature[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // S is below L and L is below 2^253, so the sum stays below 2^254 and fits in 32 bytes.
    ASSERT_EQ(carry, 0u);
    EXPECT_FALSE(ed25519_verify(key, message, signature));

    // A small-order key never verifies, whatever the signature.
    for (std::string_view point : kSmallOrderPoints) {
        EXPECT_FALSE(ed25519_verify(hex_array<32>(point), message, forged)) << point;
    }
}

}  // namespace
}  // namespace marlin::crypto
