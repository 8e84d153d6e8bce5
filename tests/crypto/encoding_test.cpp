/*
 * Pins the text encodings down in both directions: hex and Base64 must produce one exact form, and
 * decoding must refuse near misses instead of repairing them. The random generator is checked only
 * for signs of unfilled or repeated output, since its bytes have no expected value.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/base64.hpp"
#include "core/crypto/hex.hpp"
#include "core/crypto/random.hpp"

namespace marlin::crypto {
namespace {

TEST(Hex, WritesLowerCaseHighHalfFirst) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(to_hex(bytes), "000fa0ff5c");
    EXPECT_EQ(to_hex({}), "");
}

TEST(Hex, DecodesExactlyWithTheAllowedCase) {
    struct Case {
        std::string_view text;
        HexCase letters;
        bool ok;
    };
    const Case cases[] = {
        {"", HexCase::lower, true},    {"00ff", HexCase::lower, true}, {"00FF", HexCase::lower, false},
        {"00FF", HexCase::any, true},  {"00Ff", HexCase::any, true},   {"0", HexCase::any, false},  // odd length
        {"0g", HexCase::any, false},   {" 00", HexCase::any, false},  // nothing is trimmed
        {"00\n", HexCase::any, false}, {"+0", HexCase::any, false},    {"0x00", HexCase::any, false},
    };
    for (const Case& c : cases) {
        const auto bytes = from_hex(c.text, c.letters);
        EXPECT_EQ(bytes.has_value(), c.ok) << c.text;
    }
    EXPECT_EQ(from_hex("A0b1", HexCase::any), (std::vector<std::uint8_t>{0xa0, 0xb1}));

    std::array<std::uint8_t, 2> out{};
    // This overload fills a buffer of fixed size, so the text must have exactly two digits per
    // byte: 4 for this array, not 3 or 6.
    EXPECT_TRUE(from_hex("beef", out, HexCase::lower));
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xbe, 0xef}));
    EXPECT_FALSE(from_hex("bee", out, HexCase::lower));
    EXPECT_FALSE(from_hex("beef00", out, HexCase::lower));

    EXPECT_TRUE(is_hex("abcdef0123", 10, HexCase::lower));
    EXPECT_FALSE(is_hex("abcdef0123", 12, HexCase::lower));

    // Every byte, alone and after valid digits, in both letter rules.
    for (int b = 0; b < 256; ++b) {
        // Values from 128 up may turn negative where char is signed; they then compare below '0'
        // and count as neither digit nor letter.
        const char c = static_cast<char>(b);
        const bool digit = c >= '0' && c <= '9';
        const bool lower = digit || (c >= 'a' && c <= 'f');
        const bool any = lower || (c >= 'A' && c <= 'F');
        // Building the string with a count of one keeps a zero byte as a character, so the text
        // has five characters for every b.
        const std::string text = "0a9f" + std::string(1, c);
        EXPECT_EQ(is_hex(text, 5, HexCase::lower), lower) << b;
        EXPECT_EQ(is_hex(text, 5, HexCase::any), any) << b;
    }
    EXPECT_TRUE(is_hex("ABCDEF", 6, HexCase::any));
    EXPECT_FALSE(is_hex("ABCDEF", 6, HexCase::lower));
    EXPECT_TRUE(is_hex("", 0, HexCase::lower));
}

TEST(Base64, EncodesTheRfc4648Vectors) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        EXPECT_EQ(base64_decode_to_string(encoded), std::string(plain));
    }
    // Both extra characters of the standard alphabet, and a 10-byte body
    // giving 16 characters of which the last two are padding.
    const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf};
    // The 24 bits of fb ff bf split into the values 62, 63, 62, 63, which are '+' and '/' in turn.
    EXPECT_EQ(base64_encode(high), "+/+/");
    EXPECT_EQ(base64_decode("+/+/"), high);
    const std::string ten = base64_encode(std::vector<std::uint8_t>(10, 0x89));
    EXPECT_EQ(ten.size(), 16u);
    EXPECT_EQ(ten.substr(14), "==");
}

TEST(Base64, DecodingIsStrict) {
    // In "Zh==" the second character is 33, binary 100001, whose low four bits belong to no byte;
    // only 'g', 100000, is canonical. Accepting both would give one value two spellings.
    for (std::string_view text : {
             "Zg",  // padding missing
             "Zg=",
             "Zg===",
             "Zm8",
             "Zh==",  // unused bits not zero
             "Zm9=",
             "Zm9v\n",
             " Zm9v",
             "Zm 9v",
             "Zm9v=",
             "Zg==Zg==",  // padding in the middle
             "=",
             "====",
             "Zm-v",  // URL-safe alphabet
             "Zm_v",
             "Zm9vYmFy!",
             "Zm9vY",
         }) {
        EXPECT_FALSE(base64_decode(text).has_value()) << ::testing::PrintToString(std::string(text));
    }
}

TEST(Base64, RoundTripsEveryLength) {
    std::vector<std::uint8_t> bytes;
    // The body has exactly length bytes here, as one is added at the end of each round, so sizes 0
    // to 69 cover all three padding cases. The cast wraps: round 7 adds 270 - 256 = 14.
    for (int length = 0; length < 70; ++length) {
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64_decode(text), bytes) << length;
        bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
    }
}

TEST(Random, FillsBuffersWithFreshBytes) {
    const auto a = random_array<32>();
    const auto b = random_array<32>();
    EXPECT_NE(a, b);
    std::vector<std::uint8_t> big(4096, 0);
    random_bytes(big);
    // About 16 of 4096 random bytes are zero; a buffer left unfilled is all zeros.
    std::size_t zeros = 0;
    for (std::uint8_t byte : big) {
        zeros += byte == 0 ? 1 : 0;
    }
    // The count of zeros has a standard deviation of about 4, so 64 is some 12 deviations above
    // the mean and random output practically cannot reach it.
    EXPECT_LT(zeros, 64u);
}

}  // namespace
}  // namespace marlin::crypto
