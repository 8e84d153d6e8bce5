/*
 * Pins down which texts the JSON reader accepts and what it makes of them. A text can go through
 * Document::parse to a tape walked with cursors, through parse_value to a generic value, or
 * through read straight into a number or record, and many tests send the same text down several of
 * these paths to show that they agree. A refusal carries a problem, and where it applies a field,
 * a record name and an offset, which callers can rely on. The sample records decide which fields
 * are required, optional or defaulted. The last test brings its own record, with a codec that must
 * be declared before the first read that uses it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "tests/json/sample_records.hpp"

namespace marlin::json::testing {
namespace {

using namespace std::string_literals;

// A depth of 3 gives "[[[]]]", or "[[[" when not closed. Depth 0 gives an empty string, which is
// not a document.
std::string nested_arrays(std::size_t depth, bool closed = true) {
    std::string s(depth, '[');
    if (closed) s.append(depth, ']');
    return s;
}

// ---------------------------------------------------------------- syntax

TEST(JsonSyntax, AcceptsExactlyOneValueWithJsonWhiteSpace) {
    // Several entries have a refused twin in the next test: an escaped NUL is fine where a raw one
    // is not, and F4 8F BF BF is U+10FFFF, the last code point, where F4 90 80 80 is beyond it.
    const std::string accepted[] = {
        "1",
        " \t\r\n{} \r\n\t",
        "[]",
        "\"\"",
        "null",
        "true",
        "-0",
        "1.5e-7",
        "\"\xC3\xA9\"",
        "\"\\u00e9\"",
        "\"\\ud83d\\ude00\"",
        "\"a\\u0000b\"",
        "{\"a\":[1,{\"b\":null}]}",
        "\"\xF4\x8F\xBF\xBF\"",
    };
    for (const std::string& doc : accepted) {
        EXPECT_TRUE(parse_value(doc).has_value()) << doc;
        EXPECT_TRUE(Document::parse(doc).has_value()) << doc;
    }
}

TEST(JsonSyntax, RefusesEverythingElse) {
    // The s suffix keeps NUL bytes in the string: without it, "1\0" would shrink to a valid 1. The
    // no-break space is written apart from its digit because \xA0 followed by 1 would be read as
    // one longer hex escape.
    const std::string refused[] = {
        "",                // empty
        " \t\r\n",         // white space only
        "\xEF\xBB\xBF{}",  // byte-order mark
        "\xEF\xBB\xBF",    // byte-order mark alone
        "{} x",            // trailing garbage
        "{}{}",
        "1 2",
        "[] []",  // a second value
        "[1,]",
        "{\"a\":1,}",  // trailing commas
        "{\"a\" 1}",
        "{a:1}",
        "{1:1}",
        "['a']",
        "\"a\tb\"",
        "\"\x01\"",
        "\"a\nb\"",              // raw control characters
        "\"\xC3\x28\"",          // invalid UTF-8 in a string
        "\"\xED\xA0\x80\"",      // an encoded surrogate
        "\"\xC0\xAF\"",          // overlong
        "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
        "\xFF",
        "[1]\xFF",
        "\xC3\xA9",  // invalid or non-ASCII bytes outside strings
        "\"\\ud800\"",
        "\"\\udc00x\"",  // lone surrogate escapes
        "\"\\x41\"",
        "\"\\U0041\"",  // unknown escapes
        "/*c*/1",
        "1 //c",
        "# c\n1",  // comments
        "\f1",
        "\v1",
        "\xC2\xA0"
        "1",  // white space JSON does not know
        "01",
        "+1",
        ".5",
        "1.",
        "1e",
        "-",
        "0x10",
        "NaN",
        "Infinity",
        "-Infinity",
        "tru",
        "nul",
        "True",
        "1\0"s,
        "{}\0garbage"s,
        "\"a\0b\""s,
        "\0"s,  // NUL bytes
        "[",
        "{\"a\":",
        "\"open",
    };
    for (const std::string& doc : refused) {
        // This is the check that isolates syntax. The record read below would also refuse sound
        // JSON of the wrong shape, such as a bare string.
        EXPECT_FALSE(parse_value(doc).has_value()) << doc;
        EXPECT_FALSE(read<Profile>(doc).has_value()) << doc;
    }
}

TEST(JsonSyntax, ByteOrderMarkIsNamed) {
    auto r = Document::parse("\xEF\xBB\xBF{}");
    ASSERT_FALSE(r);
    // A byte-order mark has a problem text of its own, while trailing text is a plain syntax error
    // that comes with an offset.
    EXPECT_EQ(r.error().problem, "byte-order mark");
    auto s = Document::parse("{} x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().problem, "syntax error");
    EXPECT_NE(s.error().offset, Error::kNoOffset);
}

// A million unclosed or closed levels: the parser and the handler keep no
// call stack per level.
TEST(JsonSyntax, DeepNestingNeitherCrashesNorRecurses) {
    // 1 << 20 is 1,048,576 levels, enough to exhaust a usual call stack if each level took a
    // frame. Destroying the parsed document must not recurse either.
    const std::size_t depth = 1 << 20;
    EXPECT_FALSE(Document::parse(nested_arrays(depth, /*closed=*/false)));
    EXPECT_TRUE(Document::parse(nested_arrays(depth)));

    // The limit is inclusive: 127 levels pass a max_depth of 127 and 128 do not.
    auto limited = Document::parse(nested_arrays(128), ReadOptions{.max_depth = 127});
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().problem, "too deep");
    EXPECT_TRUE(Document::parse(nested_arrays(127), ReadOptions{.max_depth = 127}));
}

// ---------------------------------------------------------------- integers

template <class I>
void expect_integer(std::string_view lexeme, std::optional<I> expected) {
    // An empty expectation means that the text must be refused.
    auto r = read<I>(lexeme);
    if (expected) {
        ASSERT_TRUE(r) << lexeme << ": " << r.error().text();
        EXPECT_EQ(*r, *expected) << lexeme;
    } else {
        // The message is built only if the check fails, which is when r holds a value, so the
        // dereference is valid. The unary plus promotes 8-bit types to int, which prints a number
        // instead of a character.
        EXPECT_FALSE(r) << lexeme << " read as " << +*r;
    }
}

TEST(JsonIntegers, UnsignedSixtyFourBitsExactToTheLastValue) {
    using U = std::uint64_t;
    expect_integer<U>("0", 0);
    expect_integer<U>("18446744073709551615", std::numeric_limits<U>::max());
    // Shows that no double is involved: the nearest double to this value is 2^64, which would not
    // fit.
    expect_integer<U>("18446744073709551614", std::numeric_limits<U>::max() - 1);
    expect_integer<U>("18446744073709551616", std::nullopt);  // arrives as a float: never rounded
    expect_integer<U>("99999999999999999999999", std::nullopt);
    expect_integer<U>("-1", std::nullopt);
    expect_integer<U>("-0", 0);  // the integer zero
    // A fraction or an exponent makes a number a float whatever its value, so 1e3 is refused
    // although it equals 1000, and -0.0 although -0 is read as zero.
    for (const char* not_integer : {"5.0", "1e3", "1E3", "1e+3", "0.0", "-0.0", "\"5\"", "true", "null", "[5]"}) {
        expect_integer<U>(not_integer, std::nullopt);
    }
}

// Limits are tested in pairs: the last value that fits is read exactly, and the next one is
// refused, neither wrapped nor clamped. For std::uint8_t, 255 is read and 256 is not.
TEST(JsonIntegers, EveryTypeByItsRange) {
    expect_integer<std::int64_t>("-9223372036854775808", std::numeric_limits<std::int64_t>::min());
    expect_integer<std::int64_t>("-9223372036854775809", std::nullopt);
    expect_integer<std::int64_t>("9223372036854775807", std::numeric_limits<std::int64_t>::max());
    expect_integer<std::int64_t>("9223372036854775808", std::nullopt);

    expect_integer<std::int32_t>("-1", -1);
    expect_integer<std::int32_t>("-2147483648", std::numeric_limits<std::int32_t>::min());
    expect_integer<std::int32_t>("-2147483649", std::nullopt);
    expect_integer<std::int32_t>("2147483647", std::numeric_limits<std::int32_t>::max());
    expect_integer<std::int32_t>("2147483648", std::nullopt);
    expect_integer<std::int32_t>("-1.0", std::nullopt);

    expect_integer<std::uint32_t>("4294967295", std::numeric_limits<std::uint32_t>::max());
    expect_integer<std::uint32_t>("4294967296", std::nullopt);
    expect_integer<std::uint32_t>("-1", std::nullopt);

    expect_integer<std::uint16_t>("65535", 65535);
    expect_integer<std::uint16_t>("65536", std::nullopt);
    expect_integer<std::uint16_t>("5.0", std::nullopt);

    expect_integer<std::uint8_t>("255", 255);
    expect_integer<std::uint8_t>("256", std::nullopt);
    expect_integer<std::int8_t>("-128", -128);
    expect_integer<std::int8_t>("-129", std::nullopt);
    expect_integer<std::int8_t>("127", 127);
    expect_integer<std::int8_t>("128", std::nullopt);
    expect_integer<std::int16_t>("-32768", -32768);
    expect_integer<std::int16_t>("32768", std::nullopt);
}

// ---------------------------------------------------------------- numbers beyond a double

// The grammar has no limit on a number's size. One whose double would be
// infinite is a valid value: skipped where no reader asks for it, refused by
// a reader that does, and kept by a generic value.
TEST(JsonNumbers, BeyondADoubleIsSkippedUnderAnUnknownKeyAndRefusedWhereRead) {
    // What counts is the value, not the size of the exponent: 0.001e312 is 1e309, above the
    // largest double of about 1.798e308. The last two overflow by their digits alone, with no
    // exponent at all.
    const std::string overflowing[] = {
        "1e400",
        "-1e400",
        "1E+400",
        "0.001e312",
        "1.8e308",
        "-123.456e99999999999999999999999",
        std::string("1") + std::string(400, '0'),
        std::string("-") + std::string(400, '9') + ".5",
    };
    for (const std::string& number : overflowing) {
        SCOPED_TRACE(number);
        // The number stands under two unknown keys, once directly and once inside nested
        // containers, so both ways of skipping it are covered.
        const auto profile =
            read<Profile>(R"({"extra":)" + number + R"(,"email":"a","deep":[{"x":[)" + number + R"(]}],"coins":"0"})");
        ASSERT_TRUE(profile) << profile.error().text();
        EXPECT_EQ(profile->email, "a");

        const auto as_double = read<double>(number);
        ASSERT_FALSE(as_double);
        EXPECT_EQ(as_double.error().problem, "invalid value");
        EXPECT_FALSE(read<std::int64_t>(number));
        EXPECT_FALSE(read<std::uint64_t>(number));

        const auto value = parse_value("[" + number + "]");
        ASSERT_TRUE(value) << value.error().text();
        // A reference into the parsed value, which lives until the end of this iteration.
        const Value& element = (*value->get_array())[0];
        EXPECT_EQ(element.kind(), Kind::floating);
        EXPECT_EQ(element.large_number_text(), number);
        const auto d = element.get_double();
        ASSERT_TRUE(d);
        // The generic value hands out a signed infinity, whereas a typed read of the same element
        // is refused. Code that calls get_double therefore has to expect infinities.
        EXPECT_TRUE(std::isinf(*d));
        EXPECT_EQ(std::signbit(*d), number.front() == '-');

        // A record read from the generic value refuses it just the same.
        const auto from_value = read<double>(element);
        ASSERT_FALSE(from_value);
        EXPECT_EQ(from_value.error().problem, "invalid value");
        const auto parsed = parse_value(R"({"extra":[)" + number + R"(],"email":"a","coins":"0"})");
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(read<Profile>(*parsed));
    }
}

// A generic value writes such a number back as it was written, at any
// depth and through a copy; one too small for a double is the nearest
// double, a zero of its sign, as any other number is its nearest double.
TEST(JsonNumbers, AGenericValueWritesANumberBeyondADoubleBackUnchanged) {
    struct Case {
        std::string in;
        std::string out;
    };
    // 1 followed by 400 zeros. Even with ".5e-3" appended it is about 1e397, still beyond a
    // double.
    const std::string huge = "1" + std::string(400, '0');
    // White space between tokens is dropped, but the spelling of an overflowing number stays,
    // including a capital E or a plus sign. The last row sets the largest double beside the next
    // literal that overflows: the first is written as a double, the second from its kept text.
    const Case cases[] = {
        {"1e400", "1e400"},
        {"[1e400]", "[1e400]"},
        {"[-1e400]", "[-1e400]"},
        {"[1E+400,-0.001e312]", "[1E+400,-0.001e312]"},
        {"[" + huge + ".5e-3]", "[" + huge + ".5e-3]"},
        {"[-123.456e99999999999999999999999]", "[-123.456e99999999999999999999999]"},
        {R"( {"a" : {"b":[[1e400, {"c":-1e999}]]}, "d":2.5} )", R"({"a":{"b":[[1e400,{"c":-1e999}]]},"d":2.5})"},
        {"[1e-400]", "[0.0]"},
        {"[-1e-400]", "[-0.0]"},
        {"[1.7976931348623157e308,1.7976931348623159e308]", "[1.7976931348623157e308,1.7976931348623159e308]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto value = parse_value(c.in);
        ASSERT_TRUE(value) << value.error().text();
        EXPECT_EQ(to_bytes(*value), c.out);
        // The copy must carry the number's text along, or it would be written differently from its
        // source.
        const Value copy = value->clone();
        EXPECT_EQ(copy, *value);
        EXPECT_EQ(to_bytes(copy), c.out);
        // Through a document made from the value and back.
        EXPECT_EQ(to_bytes(Document::from_value(*value).root().to_value()), c.out);
        // Reading the output again gives an equal value, so writing loses nothing that comparison
        // can see.
        const auto again = parse_value(c.out);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *value);
    }
    // The same digits compare equal; another spelling of them does not,
    // nor does the infinity a double would make of them.
    EXPECT_EQ(*parse_value("1e400"), *parse_value(" 1e400 "));
    // Such numbers are compared by their text, so two spellings of one value differ.
    EXPECT_NE(*parse_value("1e400"), *parse_value("1E400"));
    EXPECT_NE(*parse_value("1e400"), Value(std::numeric_limits<double>::infinity()));
}

TEST(JsonNumbers, OnlyANumberBeyondADoubleMakesALargeNumber) {
    for (const char* lexeme : {"1e400", "-1e400", "1.8e308"}) {
        const auto v = Value::large_number(lexeme);
        ASSERT_TRUE(v) << lexeme;
        EXPECT_EQ(to_bytes(*v), lexeme);
    }
    // Each text fails for its own reason: 1e308 fits a double, 1e-400 becomes zero, and 01e400 is
    // not JSON. Nothing is trimmed, so a leading blank is refused here although a document may
    // begin with one.
    for (const char* text : {"", "1", "1e308", "1e-400", "01e400", "1e400x", "+1e400", " 1e400", "inf", "\"1e400\""}) {
        EXPECT_FALSE(Value::large_number(text)) << text;
    }
}

// The numbers around one that overflows keep their exact values, and text
// that only looks like such a number is left as it is.
TEST(JsonNumbers, OtherValuesOfADocumentWithAnOverflowAreExact) {
    // The two strings check that number-like text in quotes is left alone, the second with an
    // escaped quote just before the digits. The object at the end does the same for a key.
    const auto value = parse_value(
        R"([1,1e400,-2,2.5,"1e400","\"-1e400",18446744073709551615,-1e999,1e-400,1.7976931348623157e308,4.9e-324,{"1e400":3}])");
    ASSERT_TRUE(value) << value.error().text();
    const auto& a = *value->get_array();
    // Fatal, because the lines below index up to element 10.
    ASSERT_EQ(a.size(), 12u);
    EXPECT_EQ(a[0].get_uint64(), 1u);
    EXPECT_EQ(a[1].large_number_text(), "1e400");
    EXPECT_EQ(a[2].get_int64(), -2);
    EXPECT_EQ(a[3].get_double(), 2.5);
    EXPECT_EQ(std::string_view(*a[4].get_string()), "1e400");
    EXPECT_EQ(std::string_view(*a[5].get_string()), "\"-1e400");
    EXPECT_EQ(a[6].get_uint64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(a[7].large_number_text(), "-1e999");
    EXPECT_EQ(a[8].get_double(), 0.0);
    EXPECT_EQ(a[9].get_double(), std::numeric_limits<double>::max());
    EXPECT_EQ(a[10].get_double(), std::numeric_limits<double>::denorm_min());
    // 4.9e-324 comes back as 5e-324, a shorter spelling of the same smallest double, while the
    // overflowing numbers keep their own spelling.
    EXPECT_EQ(json::to_bytes(*value), R"([1,1e400,-2,2.5,"1e400","\"-1e400",18446744073709551615,-1e999,0.0,)"
                                      R"(1.7976931348623157e308,5e-324,{"1e400":3}])");
}

// Beside an overflowing number, what is not JSON stays refused, at the
// offset it has in the document.
TEST(JsonNumbers, AnOverflowHidesNoSyntaxError) {
    // Covers errors inside the number, such as a leading zero or a second exponent, and errors
    // around it, such as a trailing comma or a missing bracket. The last entry is an unclosed
    // string.
    const char* refused[] = {"01e400",   "1e400x",    "1.e400",       "+1e400",   "1e400e5", "-",
                             "[1e400,]", "[1e400 1]", "{\"a\":1e400", "[1e400]]", "\"1e400"};
    for (const char* doc : refused) {
        SCOPED_TRACE(doc);
        const auto r = Document::parse(doc);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().problem, "syntax error");
    }
    const auto late = Document::parse(R"([1e400, "a", tru])");
    ASSERT_FALSE(late);
    // The blanks after "1," make up for the shorter number, so tru starts at byte 13 in both
    // documents and the offsets can be compared directly.
    EXPECT_EQ(late.error().offset, Document::parse(R"([1,     "a", tru])").error().offset);
}

// ---------------------------------------------------------------- records

TEST(JsonRecords, ObjectFormKeysInAnyOrderUnknownSkipped) {
    // Unknown keys occur at both levels, in the ticket and in its nested guard, and are skipped in
    // both.
    auto t = read<Ticket>(
        R"( {"ticket":"T-1","extra":{"a":[1,2,{"b":null}]},"login":"ana","gameAccountId":"g1","expiresAt":"x",
            "guard":{"token":"G","url":"https://g","expiresAt":"y","more":true}} )");
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->login, "ana");
    EXPECT_EQ(t->ticket, "T-1");
    ASSERT_TRUE(t->guard);
    EXPECT_EQ(t->guard->token, "G");
}

TEST(JsonRecords, PresenceRules) {
    struct Case {
        const char* doc;
        const char* problem;  // nullptr: accepted
        const char* field;
    };
    // Problems are reported in the order they are met: where email is first null and later
    // repeated, the null is named and the duplicate is never reached. A value that is not an
    // object at all leaves the field empty.
    const Case cases[] = {
        {R"({"email":"a","coins":"0"})", nullptr, ""},
        {R"({"email":"a","coins":"","isAdmin":true})", nullptr, ""},
        {R"({"email":"a","coins":"0","isAdmin":null})", "invalid type", "isAdmin"},  // defaulted: null refused
        {R"({"email":null,"coins":"0"})", "invalid type", "email"},                  // required: null refused
        {R"({"coins":"0"})", "missing field", "email"},
        {R"({"email":"a","coins":0})", "invalid type", "coins"},  // text from a number
        {R"({"email":"a","coins":"0","isAdmin":"true"})", "invalid type", "isAdmin"},
        {R"({"email":"a","coins":"0","isAdmin":1})", "invalid type", "isAdmin"},
        {R"({"email":"a","email":"b","coins":"0"})", "duplicate field", "email"},
        {R"({"email":null,"coins":"0","email":"b"})", "invalid type", "email"},
        {R"({"isAdmin":null,"isAdmin":true,"email":"a","coins":"0"})", "invalid type", "isAdmin"},
        {R"("a")", "invalid type", ""},
        {R"(null)", "invalid type", ""},
    };
    for (const Case& c : cases) {
        auto r = read<Profile>(c.doc);
        if (c.problem == nullptr) {
            EXPECT_TRUE(r) << c.doc << ": " << r.error().text();
            continue;
        }
        ASSERT_FALSE(r) << c.doc;
        EXPECT_EQ(r.error().problem, c.problem) << c.doc;
        EXPECT_EQ(r.error().field, c.field) << c.doc;
        // The record name is checked for each refusal, including those where no field could be
        // named.
        EXPECT_EQ(r.error().record, "struct Profile") << c.doc;
    }
    // A defaulted field that is missing takes its default, here false.
    EXPECT_FALSE(read<Profile>(R"({"email":"a","coins":"0"})")->isAdmin);
}

TEST(JsonRecords, KnownKeyTwiceRefusedEvenAfterNull) {
    // Null is a valid value for the optional guard, so the second one is a duplicate and not a
    // type error. Whether a key was seen must be tracked apart from the field, which is just as
    // empty after a null as before.
    auto r =
        read<Ticket>(R"({"gameAccountId":"g","login":"a","ticket":"t","expiresAt":"x","guard":null,"guard":null})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().problem, "duplicate field");
    EXPECT_EQ(r.error().field, "guard");
}

TEST(JsonRecords, OptionalMissingOrNullIsAbsentAndNestedFailureRefusesAll) {
    // Covers both forms: the object without the key or with a null, and the array with four
    // elements or with a null as the fifth.
    for (const char* doc : {R"({"gameAccountId":"g","login":"a","ticket":"t","expiresAt":"x"})",
                            R"({"gameAccountId":"g","login":"a","ticket":"t","expiresAt":"x","guard":null})",
                            R"(["g","a","t","x"])", R"(["g","a","t","x",null])"}) {
        auto r = read<Ticket>(doc);
        ASSERT_TRUE(r) << doc << ": " << r.error().text();
        EXPECT_FALSE(r->guard) << doc;
    }
    auto bad = read<Ticket>(
        R"({"gameAccountId":"g","login":"a","ticket":"t","expiresAt":"x","guard":{"url":"u","expiresAt":"y"}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().problem, "missing field");
    EXPECT_EQ(bad.error().field, "token");
    // The error names the nested record in which the field is missing, not the ticket around it.
    EXPECT_EQ(bad.error().record, "struct Guard");
}

TEST(JsonRecords, ArrayFormCountsAndOrder) {
    struct Case {
        const char* doc;
        bool accepted;
    };
    // Four elements leave out the optional guard and five include it; three are too few and six
    // too many. The nested guard may take either form, whatever the form around it.
    const Case tickets[] = {
        {R"(["g","a","t","x"])", true},
        {R"(["g","a","t","x",["u","G","y"]])", true},  // nested record in array form
        {R"(["g","a","t","x",{"url":"u","token":"G","expiresAt":"y"}])", true},
        {R"(["g","a","t"])", false},
        {R"(["g","a","t","x",null,1])", false},
        {R"([])", false},
        {R"(["g","a","t",5])", false},
    };
    for (const Case& c : tickets) EXPECT_EQ(read<Ticket>(c.doc).has_value(), c.accepted) << c.doc;

    // Unlike a ticket, a hero needs all six elements: the last two may be null but not left out.
    // 65536 is one above the limit of the level, and 5.0 is not an integer.
    const Case heroes[] = {
        {R"([-1,"n",65535,true,null,null])", true},
        {R"([1,"n",1,false,7,"2024"])", true},
        {R"([1,"n",1,false,7])", false},  // exactly six
        {R"([1,"n",1,false,7,null,null])", false},
        {R"([1,"n",65536,false,null,null])", false},
        {R"([1,"n",5.0,false,null,null])", false},
    };
    for (const Case& c : heroes) EXPECT_EQ(read<Hero>(c.doc).has_value(), c.accepted) << c.doc;

    // Distinct values at the limits show that each position lands in its own field.
    auto h = read<Hero>(R"([-1,"n",65535,true,7,null])");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->id, -1);
    EXPECT_EQ(h->level, 65535);
    EXPECT_EQ(h->clanId, 7u);
    EXPECT_FALSE(h->lastConnection);

    auto p = read<Profile>(R"(["e","c"])");  // the defaulted tail may be left out
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->isAdmin);
    EXPECT_FALSE(read<Profile>(R"(["e","c",null])"));  // but not given as null
}

TEST(JsonRecords, ListsAreArraysOnlyAndOneBadElementRefusesAll) {
    EXPECT_TRUE(read<Roster>(R"({"heroes":[]})")->heroes.empty());
    // One list may mix the two forms. The second hero leaves out clanId, which then reads as
    // absent.
    auto r = read<Roster>(R"({"heroes":[[1,"a",1,true,null,null],{"id":2,"name":"b","level":3,"online":false}]})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->heroes.size(), 2u);
    EXPECT_EQ(r->heroes[1].name, "b");
    EXPECT_FALSE(r->heroes[1].clanId);
    // The last document has a single bad field, a negative clanId, and that refuses the whole
    // roster. A list has no implicit default here, so null and a missing key are refused as well.
    for (const char* doc : {R"({"heroes":null})", R"({})", R"({"heroes":{}})",
                            R"({"heroes":[{"id":2,"name":"b","level":3,"online":false,"clanId":-1}]})"}) {
        EXPECT_FALSE(read<Roster>(doc)) << doc;
    }
}

TEST(JsonRecords, UnknownKeyHoldingAMebibyteOfNestingIsSkippedOrRefused) {
    const std::string deep = nested_arrays(1 << 20);
    // The reader has to step over the deep value and still find coins behind it.
    const std::string profile = R"({"email":"a","junk":)" + deep + R"(,"coins":"0"})";
    auto p = read<Profile>(profile);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->coins, "0");

    // Skipping must not lose track of the keys already seen: email comes once before the deep
    // value and once after it.
    auto twice = read<Profile>(R"({"email":"a","junk":)" + deep + R"(,"coins":"0","email":"b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().problem, "duplicate field");

    auto blob = read<Blob>(R"({"size":1,"sha256":"x","junk":)" + deep + "}");
    ASSERT_FALSE(blob);
    // Blob refuses unknown keys instead of skipping them.
    EXPECT_EQ(blob.error().problem, "unknown field");

    // The depth limit of a whole-document record applies on its own.
    auto settings = read<Settings>(R"({"junk":)" + nested_arrays(8) + "}");
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().problem, "too deep");
    EXPECT_TRUE(read<Settings>(R"({"junk":)" + nested_arrays(7) + "}"));
}

TEST(JsonRecords, RefusingRecordAndMissingListDefault) {
    auto b = read<Blob>(R"({"size":18446744073709551615,"sha256":"x"})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(b->tags.empty());
    // The array form has no keys, so the field in the error comes from the element's position.
    EXPECT_EQ(read<Blob>(R"(["1","x"])").error().field, "size");
    EXPECT_EQ(read<Blob>(R"([1,"x",["a","b"]])")->tags.size(), 2u);
    // "Size" differs from "size" only in case and is therefore an unknown key, which this record
    // refuses. A list with a default may be missing but not null.
    for (const char* doc : {R"({"size":1,"sha256":"x","tags":null})", R"({"size":1,"sha256":"x","Size":1})",
                            R"({"size":1.0,"sha256":"x"})", R"({"size":-1,"sha256":"x"})",
                            R"({"size":1e3,"sha256":"x"})", R"({"size":1,"sha256":"x","size":1})", R"([1,"x",[],4])"}) {
        EXPECT_FALSE(read<Blob>(doc)) << doc;
    }
}

TEST(JsonRecords, KeysComparedExactlyAfterUnescaping) {
    auto p = read<Profile>(R"({"\u0065mail":"a","co\u0069ns":"0"})");
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->email, "a");
    // Different spelling, same key after unescaping: still twice.
    EXPECT_FALSE(read<Profile>(R"({"email":"a","\u0065mail":"b","coins":"0"})"));
    // Case and trailing blanks are other keys: skipped, and then "email" is missing.
    EXPECT_FALSE(read<Profile>(R"({"Email":"a","email ":"b","coins":"0"})"));
}

TEST(JsonRecords, CustomReadersAccessorsAndNoArrayForm) {
    // folder and closeOnPlay are top-level keys in the document but land in the nested flags. The
    // path "b" occurs twice, first in object and then in array form.
    auto s = read<Settings>(
        R"({"language":{"en":null},"folder":"C:/Juegos","closeOnPlay":true,"percent":99.9,
            "files":{"b":{"size":1,"modified":2},"a":[3,4],"b":[5,6]}})");
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->language, Language::en);
    EXPECT_EQ(s->flags.folder, "C:/Juegos");
    EXPECT_TRUE(s->flags.closeOnPlay);
    // The document does not mention presence, so this is its default.
    EXPECT_TRUE(s->presence);
    EXPECT_EQ(s->percent, 99.9);
    // Two entries for three members, because the repeated path replaced its earlier value and was
    // not refused, unlike a repeated field of a record.
    ASSERT_EQ(s->files.size(), 2u);
    EXPECT_EQ(s->files.at("b").size, 5u);  // a repeated path keeps the later value

    EXPECT_EQ(read<Settings>(R"({})")->language, Language::es);
    EXPECT_FALSE(read<Settings>(R"({"folder":null})")->flags.folder);
    // The first entry shows that this record has no array form. A language name is matched by
    // case, and its object form takes exactly one name with null as its value.
    for (const char* doc :
         {R"([])", R"({"language":"ES"})", R"({"language":{"en":1}})", R"({"language":{"en":null,"es":null}})",
          R"({"closeOnPlay":null})", R"({"percent":"1"})", R"({"files":[]})", R"({"files":{"a":[1]}})"}) {
        EXPECT_FALSE(read<Settings>(doc)) << doc;
    }
}

TEST(JsonRecords, ReadFromAGenericValue) {
    auto v = parse_value(
        R"({"login":"x","gameAccountId":"g","ticket":"first","ticket":"last","expiresAt":"e","extra":[1]})");
    ASSERT_TRUE(v);
    // The value kept the last "ticket"; the record reads that one.
    auto t = read<Ticket>(*v);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->ticket, "last");

    auto a = parse_value(R"(["g","a","t","x",null])");
    ASSERT_TRUE(a);
    EXPECT_TRUE(read<Ticket>(*a));
    auto six = parse_value(R"(["g","a","t","x",null,null])");
    EXPECT_FALSE(read<Ticket>(*six));
    EXPECT_FALSE(read<Ticket>(Value("text")));
    EXPECT_EQ(read<std::uint64_t>(Value(std::numeric_limits<std::uint64_t>::max())),
              std::numeric_limits<std::uint64_t>::max());
    // A negative integer is refused for an unsigned type, just as it is when read from text.
    EXPECT_FALSE(read<std::uint64_t>(Value(-1)));
}

TEST(JsonRecords, NestedCursorReads) {
    auto doc = Document::parse(R"({"list":[{"size":1,"modified":2},[3,4]],"n":7})");
    ASSERT_TRUE(doc);
    std::vector<Stamp> got;
    for (auto m : *doc->root().members()) {
        // Members come with their keys, so a caller picks out what it needs and steps over the
        // rest, here "n".
        if (m.key != "list") continue;
        // A cursor can be read as a record in the middle of a document. The elements use both
        // forms, and [3,4] puts 4 into modified.
        for (Cursor e : *m.value.elements()) got.push_back(*e.read<Stamp>());
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].modified, 4u);
}

// A partial record is dropped on failure: nothing read before the failing
// field survives the read.
struct Tracked {
    // Number of objects alive: each constructor adds one and the destructor takes one away.
    static inline int live = 0;
    Tracked() { ++live; }
    // A moved-from object is still destroyed later, so the new one has to be counted as well to
    // keep the balance.
    Tracked(Tracked&&) noexcept { ++live; }
    // Assignment creates no object, so the count stays as it is.
    Tracked& operator=(Tracked&&) noexcept { return *this; }
    ~Tracked() { --live; }
};
// The tracked field comes first in the test's document, so it has already been read when the
// second one fails.
struct WithTracked {
    Tracked first;
    std::uint8_t second = 0;
    static constexpr auto json_record() {
        return json::record<WithTracked>("struct WithTracked", json::required("first", &WithTracked::first),
                                         json::required("second", &WithTracked::second));
    }
};

}  // namespace
}  // namespace marlin::json::testing

// A specialisation has to be declared in a namespace that encloses the template, so the test
// namespaces are closed before it and opened again afterwards.
template <>
struct marlin::json::Codec<marlin::json::testing::Tracked> {
    static Expected<testing::Tracked> read(Cursor c) {
        // Accepts a string and keeps none of its text, since only the number of objects matters.
        if (!c.get_string()) return fail("invalid type", "a string");
        return testing::Tracked();
    }
};

namespace marlin::json::testing {
namespace {

TEST(JsonRecords, FailedReadKeepsNothing) {
    // 256 is one above the range of the 8-bit field, so the read fails after first has been
    // accepted.
    auto r = read<WithTracked>(R"({"first":"secret","second":256})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().field, "second");
    // The result is still in scope but holds an error, so any remaining count would be a leaked
    // part of the record. No other test here creates tracked objects, so the count started from
    // zero.
    EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
}  // namespace marlin::json::testing
