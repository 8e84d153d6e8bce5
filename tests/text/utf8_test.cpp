#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace marlin::text {
namespace {

TEST(Utf8, ValidationFollowsTheUnicodeDefinition) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii/path.txt", true},
        {"\xC3\x9F", true},                  // ß
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本
        {"\xF0\x9F\x98\x80", true},          // U+1F600
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xEF\xBB\xBF", true},              // U+FEFF
        {"\x80", false},                     // lone continuation byte
        {"\xC0\xAF", false},                 // overlong "/"
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xED\xBF\xBF", false},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},  // cut short
        {"abc\xE2\x82", false},
        {"\xFF", false},
        {"a\xC3(b", false},  // bad continuation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
    }
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
    for (char32_t value : {U'\0', U'A', U'\u00DF', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        std::string text;
        append_utf8(text, value);
        ASSERT_TRUE(is_valid_utf8(text));
        std::size_t pos = 0;
        char32_t decoded = 0;
        ASSERT_TRUE(decode_utf8(text, pos, decoded));
        EXPECT_EQ(decoded, value);
        EXPECT_EQ(pos, text.size());
    }
    std::string replaced;
    append_utf8(replaced, 0xD800);
    append_utf8(replaced, 0x110000);
    EXPECT_EQ(replaced, "\xEF\xBF\xBD\xEF\xBF\xBD");

    std::size_t pos = 1;
    char32_t value = 0;
    EXPECT_FALSE(decode_utf8("a\x80", pos, value));
    EXPECT_EQ(pos, 1u);
}

TEST(Utf8, CountsScalarValuesNotBytes) {
    EXPECT_EQ(count_scalar_values(""), 0u);
    EXPECT_EQ(count_scalar_values("a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(count_scalar_values("\xFF\xFE"), 2u);
}

TEST(Utf8, LowerCaseIsTheFullMappingOfTheRootLocale) {
    struct Case {
        std::string_view text;
        std::string_view lower;
    };
    const Case cases[] = {
        {"System/L2.INI", "system/l2.ini"},
        {"\xC3\x9F", "\xC3\x9F"},      // ß stays ß (no folding to "ss")
        {"\xE1\xBA\x9E", "\xC3\x9F"},  // ẞ -> ß
        {"\xC4\xB0", "i\xCC\x87"},     // İ -> i + COMBINING DOT ABOVE, two scalar values
        {"I", "i"},                    // no Turkish dotless ı in the root locale
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος, final ς
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ -> σα: not final
        {"\xCE\xA3", "\xCF\x83"},                                                  // a lone Σ is not a final sigma
        {"\xCE\x9F\xCE\xA3/\xCE\x92", "\xCE\xBF\xCF\x82/\xCE\xB2"},                // ΟΣ/Β: the slash ends the word
        {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case: unchanged
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto lower = to_lower(c.text);
        ASSERT_TRUE(lower.has_value()) << c.text;
        EXPECT_EQ(*lower, c.lower) << c.text;
    }
}

TEST(Utf8, LowerCaseRefusesIllFormedText) {
    for (std::string_view text : {"ABC\xFF", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_FALSE(to_lower(text).has_value());
    }
}

TEST(Utf8, SimpleCaseFoldingIsOneToOne) {
    EXPECT_EQ(fold_case_simple(U'A'), U'a');
    EXPECT_EQ(fold_case_simple(U'a'), U'a');
    EXPECT_EQ(fold_case_simple(U'/'), U'/');
    EXPECT_EQ(fold_case_simple(U'\u212A'), U'k');       // KELVIN SIGN
    EXPECT_EQ(fold_case_simple(U'\u03A3'), U'\u03C3');  // Σ
    EXPECT_EQ(fold_case_simple(U'\u03C2'), U'\u03C3');  // ς
    EXPECT_EQ(fold_case_simple(U'\u1E9E'), U'\u00DF');  // ẞ
    EXPECT_EQ(fold_case_simple(U'\u00DF'), U'\u00DF');  // ß has only a full folding
    EXPECT_EQ(fold_case_simple(U'\u0416'), U'\u0436');  // Ж
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                       U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'a', U'0', U'\0', U'\u200B', U'\uFEFF', U'\u180E', U'\u00AD'}) {
        EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
    }
}

TEST(Utf8, TrimmingTakesUnicodeWhiteSpaceFromBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {"  abc \n", "abc"},
        {"a b", "a b"},
        {"\xC2\xA0key\xE3\x80\x80", "key"},  // NBSP and IDEOGRAPHIC SPACE
        {"\xE2\x80\xA8x\xC2\x85", "x"},      // LINE SEPARATOR and NEL
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // ZERO WIDTH SPACE is not white space
        {" \xFF ", "\xFF"},                  // ill-formed bytes are kept
        {" 0123456789abcdefABCDEF\n", "0123456789abcdefABCDEF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(std::string(c.text));
    }
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\xE3\x80\x80"));
    EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
}  // namespace marlin::text
