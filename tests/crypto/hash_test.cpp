/*
 * Compares SHA-256 and BLAKE2b-512 with known digests, both in one call and fed in pieces. The
 * SHA-256 table is shared by the one-call and the streaming test. The streaming tests keep one
 * hasher across messages, so they also depend on finish leaving it ready for the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crypto/blake2b.hpp"
#include "core/crypto/hex.hpp"
#include "core/crypto/sha256.hpp"

namespace marlin::crypto {
namespace {

// The message owns its text because the long ones are built at run time; the digest view can point
// at a literal.
struct DigestCase {
    std::string message;
    std::string_view sha256;
};

// Other tests use entry 0, the empty message, and entry 1, "abc", by index, so the order matters.
// The 56-byte message needs a second SHA-256 block: 56 + 1 + 8 = 65 bytes with padding. The long
// ones are whole multiples of 64 bytes, so their padding forms a block of its own.
const std::vector<DigestCase>& sha256_cases() {
    static const std::vector<DigestCase> kCases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(1 << 20, 'a'), "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
    };
    return kCases;
}

TEST(Sha256, KnownDigestsInOneCall) {
    for (const DigestCase& c : sha256_cases()) {
        EXPECT_EQ(sha256_hex(c.message), c.sha256) << c.message.size();
        EXPECT_EQ(to_hex(sha256(as_bytes(c.message))), c.sha256);
    }
}

TEST(Sha256, StreamingInUnevenChunksGivesTheSameDigest) {
    Sha256 hasher;
    for (const DigestCase& c : sha256_cases()) {
        std::size_t chunk = 1;
        // at moves by the old chunk before chunk grows, so pieces of 1, 4, 13, 40 join without
        // gaps; substr cuts the last one short. The 56-byte message goes in as 1, 4, 13 and 38
        // bytes, the empty one with no update at all.
        for (std::size_t at = 0; at < c.message.size(); at += chunk, chunk = chunk * 3 + 1) {
            hasher.update(std::string_view(c.message).substr(at, chunk));
        }
        // The same hasher starts over after each digest.
        EXPECT_EQ(to_hex(hasher.finish()), c.sha256) << c.message.size();
    }
    hasher.update("abc");
    hasher.reset();
    EXPECT_EQ(to_hex(hasher.finish()), sha256_cases()[0].sha256);

    Sha256 first;
    first.update("ab");
    // The new hasher must carry the "ab" already taken in, or the result would be the digest of
    // "c" alone.
    Sha256 moved = std::move(first);
    moved.update("c");
    EXPECT_EQ(to_hex(moved.finish()), sha256_cases()[1].sha256);
}

TEST(Sha256, DigestTextsAreSixtyFourHexDigits) {
    const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = lower;
    for (char& ch : upper) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_TRUE(is_sha256_hex(lower));
    EXPECT_FALSE(is_sha256_hex(upper));  // manifest digests: lower case only
    EXPECT_TRUE(is_sha256_hex(upper, HexCase::any));
    EXPECT_FALSE(is_sha256_hex(lower.substr(1)));
    EXPECT_FALSE(is_sha256_hex(lower + "0"));
    EXPECT_FALSE(is_sha256_hex(lower.substr(1) + "g"));
    EXPECT_FALSE(is_sha256_hex(" " + lower.substr(1)));

    Sha256Digest parsed{};
    ASSERT_TRUE(from_hex(lower, parsed, HexCase::lower));
    EXPECT_EQ(parsed, sha256(std::string_view("abc")));
    Sha256Digest from_upper{};
    EXPECT_FALSE(from_hex(upper, from_upper, HexCase::lower));
    ASSERT_TRUE(from_hex(upper, from_upper, HexCase::any));
    EXPECT_EQ(from_upper, parsed);
}

TEST(Blake2b512, KnownDigestsStreamedOrNot) {
    struct Case {
        std::string_view message;
        std::string_view digest;
    };
    const Case cases[] = {
        {"",
         "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b"
         "755d56f701afe9be2ce"},
        {"abc",
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf19"
         "25ab92386edd4009923"},
    };
    Blake2b512 hasher;
    for (const Case& c : cases) {
        EXPECT_EQ(to_hex(blake2b_512(c.message)), c.digest);
        for (char ch : c.message) {
            hasher.update(std::string_view(&ch, 1));
        }
        EXPECT_EQ(to_hex(hasher.finish()), c.digest);
    }
}

}  // namespace
}  // namespace marlin::crypto
