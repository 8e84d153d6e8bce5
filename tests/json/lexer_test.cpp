// The reader's lexer against the reference reader (nlohmann's SAX parser):
// for every document both accept or both refuse, for the same reason, and
// what they accept gives the same tape, in the owning and the borrowing form.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/json/tape.hpp"

namespace marlin::json::testing {
namespace {

using namespace std::string_literals;
using detail::TapeAccess;
using detail::Token;
using detail::TokenKind;

// Kinds that are compared by their characters. Two readers can hold equal text at different
// addresses, so the payloads of such tokens are not compared. A large number belongs here because
// its spelling is what is kept.
bool is_text(const Token& t) {
    return t.kind == TokenKind::string || t.kind == TokenKind::key || t.kind == TokenKind::large_number;
}

// The reference parses the document once, and each of the two forms is then compared with that
// result. A fatal assertion leaves only this helper, so a caller's loop goes on to its next
// document unless it checks for failures itself.
void expect_same_reading(const std::string& doc, std::size_t max_depth = 0) {
    // PrintToString escapes control characters and NUL bytes, which keeps the trace readable for
    // documents made of them.
    SCOPED_TRACE(::testing::PrintToString(doc));
    auto reference = detail::parse_with_sax(doc, ReadOptions{max_depth});
    for (const bool borrowing : {false, true}) {
        SCOPED_TRACE(borrowing ? "borrowing" : "owning");
        auto ours = borrowing ? Document::parse_borrowing(doc, ReadOptions{max_depth})
                              : Document::parse(doc, ReadOptions{max_depth});
        // Must come before the branch: it ensures that both results hold a tape, or both an error,
        // before either is dereferenced.
        ASSERT_EQ(ours.has_value(), reference.has_value());
        if (!ours) {
            EXPECT_EQ(ours.error().problem, reference.error().problem);
            // Goes on to the borrowing form, so a refused document is checked in both.
            continue;
        }
        const auto& a = TapeAccess::tokens(*ours);
        const auto& b = TapeAccess::tokens(*reference);
        // Equal lengths are required first, because the loop indexes both tapes with one counter.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].kind, b[i].kind) << "token " << i;
            ASSERT_EQ(a[i].size, b[i].size) << "token " << i;
            if (is_text(a[i])) {
                ASSERT_EQ(detail::text_of(a[i]), detail::text_of(b[i])) << "token " << i;
                const char* text = detail::text_of(a[i]).data();
                const bool in_bytes = text >= doc.data() && text < doc.data() + doc.size();
                // An owning document must not point into the caller's bytes, which may be gone
                // before it is. Empty text is exempt, since it has no bytes whose place could
                // matter. Borrowed text is not checked here, as decoded strings rightly lie
                // elsewhere.
                if (!borrowing && a[i].size != 0) {
                    EXPECT_FALSE(in_bytes) << "token " << i << " not copied";
                }
            } else {
                ASSERT_EQ(a[i].payload, b[i].payload) << "token " << i;  // numbers bit for bit
            }
        }
    }
}

TEST(JsonLexer, EdgeCasesReadAsTheReferenceReadsThem) {
    // No expected results are listed: the reference decides, so a new case is just one more line.
    // Many entries are neighbours across a limit: 9223372036854775807 is the last signed 64-bit
    // value, 18446744073709551615 the last unsigned one, and 2.4703282292062327e-324 rounds to
    // zero while the same number ending in 8 rounds to the smallest double. Entries with a raw NUL
    // need the s suffix, or the string would end at the NUL.
    const std::string docs[] = {
        // white space, literals, the second value
        "",
        " ",
        "1",
        " \t\r\n1\n",
        "true",
        "false",
        "null",
        "tru",
        "nulll",
        "truex",
        "[true,false,null]",
        "1 2",
        "\f1",
        "\v1",
        "{} ",
        "{}x",
        "[]]",
        "[[]",
        "{\"a\":1}}",
        // numbers
        "0",
        "-0",
        "-0.0",
        "0.0",
        "01",
        "-01",
        "00",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "1E-2",
        "1e05",
        "2.5e+3",
        "-9223372036854775808",
        "-9223372036854775809",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "99999999999999999999",
        "1234567890123456789",
        "12345678901234567890",
        "0.1",
        "0.30000000000000004",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "4.9e-324",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "1e-400",
        "-1e-400",
        "1e400",
        "-1e400",
        "[1e400,-1e400,1e-400]",
        std::string("1") + std::string(400, '0'),
        "-" + std::string(30, '9') + ".5e-3",
        "0x10",
        "1_000",
        "[1,,2]",
        "[,1]",
        "[1,]",
        "[-]",
        "[1-2]",
        "NaN",
        "Infinity",
        "-Infinity",
        // strings and escapes
        "\"\"",
        "\"abc\"",
        "\"a",
        "\"\\\"",
        "\"\\\\\"",
        "\"\\/\"",
        "\"\\b\\f\\n\\r\\t\"",
        "\"\\x\"",
        "\"\\U0041\"",
        "\"\\u0041\"",
        "\"\\u00e9\\u00E9\"",
        "\"\\u0000\"",
        "\"\\u12\"",
        "\"\\u12g4\"",
        "\"\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",
        "\"\\ude00\"",
        "\"\\udbff\\udfff\"",
        "\"\\ud800\\ud800\"",
        "\"a\\",
        "\"a\\u",
        "\"ab\\u00e9cd\\n\"",
        "\"\x7f\"",
        "\"\x1f\"",
        "\"\t\"",
        "\"a\0b\""s,
        "\0"s,
        "1\0"s,
        "\"0123456789abcdef0123456789abcdef\\\"0123456789\"",
        "\"0123456789abcde\"",
        "\"01234567\\n\"",
        // UTF-8 in and out of strings
        "\"\xC3\xA9\"",
        "\"\xC3\"",
        "\"\xC3\x28\"",
        "\"\xC0\xAF\"",
        "\"\xC1\xBF\"",
        "\"\xE0\x80\xAF\"",
        "\"\xE0\xA0\x80\"",
        "\"\xED\x9F\xBF\"",
        "\"\xED\xA0\x80\"",
        "\"\xEF\xBF\xBF\"",
        "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF0\x90\x80\x80\"",
        "\"\xF4\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xFF\"",
        "\"\x80\"",
        "\"\xE2\x82\"",
        "\"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\"",
        "\xC3\xA9",
        "[1]\xFF",
        // objects and keys
        "{",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{a:1}",
        "{1:1}",
        "{\"a\":1,}",
        "{,\"a\":1}",
        "{\"a\":1 \"b\":2}",
        "{\"a\":1,\"a\":2}",
        "{\"\":[]}",
        "{\"k\\u0065y\":{\"\":{}}}",
        "['a']",
        "{\"a\":[1,{\"b\":null}],\"c\":\"d\"}",
        " { \"a\" : [ 1 , 2 ] , \"b\" : { } } ",
    };
    for (const std::string& doc : docs) expect_same_reading(doc);
}

TEST(JsonLexer, DepthLimitAsTheReference) {
    // The documents nest from zero to three levels, so each limit has cases on both sides of it.
    // The broken ones test precedence: "[[[" passes a limit of 2 before its missing brackets
    // matter, and the problem reported must still be the reference's.
    for (const std::size_t depth : {1u, 2u, 3u}) {
        for (const char* doc : {"1", "[]", "[[]]", "[[[]]]", "{\"a\":{\"b\":[]}}", "[[[", "[[x"}) {
            expect_same_reading(doc, depth);
        }
    }
}

// Small changes to realistic documents: every outcome, accepted or refused,
// is the reference's.
TEST(JsonLexer, MutatedDocumentsReadAsTheReferenceReadsThem) {
    const std::string seeds[] = {
        R"({"version":"1.0","created_at":"2024-11-02T10:15:00Z","files":[{"path":"system/a.u","size":12,)"
        R"("sha256":"00ff","zstd":{"size":3,"sha256":"ab"}},["maps/b.unr",0,"cd",null,{"size":1,"sha256":"e"}]],)"
        R"("exclusions":["**/*.log"],"obsolete":[]})",
        R"({"format":1,"installation":"k","root_created":null,"manifest":"m","files":{"a/b":{"stamp":)"
        R"({"size":1,"modified":1700000000000000000,"created":-5},"sha256":"\u00e9\n"},"c":[[1,2,3],"d"]}})",
        "[1.5e-7,-0,\"\xC3\xA9\\ud83d\\ude00\",true,false,null,{\"\":[[]]},18446744073709551615,-12]",
    };
    // Holds structural characters, digits, letters of the literals and escapes, control bytes and
    // pieces of UTF-8 sequences, so that a single edit often lands on a rule of the grammar.
    const std::string alphabet = "{}[],:\"\\ -+.0123456789eEtrufalsn\x01\x7f\xC3\xA9\xED\xF4\x80ux";
    // A fixed seed makes each run try the same documents. The standard fixes this engine's output
    // but not that of the distributions, which is why the remainder operator is used below.
    std::mt19937 random(20241102);
    for (const std::string& seed : seeds) {
        expect_same_reading(seed);
        for (int round = 0; round < 3000; ++round) {
            std::string doc = seed;
            const int edits = 1 + static_cast<int>(random() % 3);
            // Erasures can empty the document, and a remainder by a size of zero is undefined.
            for (int e = 0; e < edits && !doc.empty(); ++e) {
                const std::size_t at = random() % doc.size();
                const char c = alphabet[random() % alphabet.size()];
                switch (random() % 3) {
                    case 0: doc[at] = c; break;
                    // Inserts before an existing character. As the position is below the size,
                    // nothing is ever added after the last one.
                    case 1: doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                    default: doc.erase(at, 1); break;
                }
            }
            expect_same_reading(doc);
            // Stops at the first document that differs instead of reporting up to 9000 of them.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A borrowing document copies only the strings it had to decode, and each
// string stays where the tape says even when several needed decoding.
TEST(JsonLexer, BorrowingKeepsPlainStringsInPlace) {
    // In a raw string the escapes reach the reader undecoded. The document is named, not
    // temporary, because the parsed form points into it.
    const std::string doc = R"(["plain","dec\u00f6ded","also plain","\n\t","x"])";
    auto parsed = Document::parse_borrowing(doc);
    ASSERT_TRUE(parsed);
    std::vector<std::string_view> texts;
    // The views are used after the loop, so both the document and its parsed form have to outlive
    // them.
    for (Cursor e : *parsed->root().elements()) texts.push_back(*e.get_string());
    ASSERT_EQ(texts.size(), 5u);
    const auto inside = [&](std::string_view s) {
        return s.data() >= doc.data() && s.data() < doc.data() + doc.size();
    };
    EXPECT_TRUE(inside(texts[0]));
    // The literal is split because "ded" consists of hex digits, which would otherwise continue
    // the \xB6 escape.
    EXPECT_EQ(texts[1],
              "dec\xC3\xB6"
              "ded");
    EXPECT_FALSE(inside(texts[1]));
    EXPECT_TRUE(inside(texts[2]));
    // The second decoded string: each view has to find its own text and not that of the other.
    EXPECT_EQ(texts[3], "\n\t");
    EXPECT_FALSE(inside(texts[3]));
    EXPECT_EQ(texts[4], "x");
}

}  // namespace
}  // namespace marlin::json::testing
