/*
 * Pins down the JSON rules of the account records: which documents each reader takes, what it
 * reports on refusal, and the exact bytes the writers produce. Most tests run a table of documents
 * through one reader, either from text directly or, for token pairs, through a generic JSON value
 * first. Records come in two forms, an object with named members in free order and an array with
 * fixed positions, and nested records may mix them. Unknown object members are skipped, while
 * repeated known members, wrong types and extra array elements are refused when text is read
 * directly.
 */
#include "core/models/account_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/models/record_reading.hpp"

namespace marlin::models {
namespace {

using namespace std::string_literals;
using testing::read_nested;
using testing::with_deep_unknown;

// 1 << 20 is 1048576. The profile test passes it whole to with_deep_unknown, the generic value
// test a quarter of it, 262144.
constexpr std::size_t kMiB = 1 << 20;

// ---------------------------------------------------------------- TokenPair

TEST(TokenPairReader, AcceptsObjectAndArrayForms) {
    // The second document hides an `accessToken` of the wrong type inside an unknown member: names
    // count at the record's own level, so the inner 5 must neither replace "a" nor count as a
    // repeat. The third puts all four JSON whitespace characters around the record. The array form
    // fixes the order as access token, refresh token, lifetime, type.
    const std::string accepted[] = {
        R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer"})",
        R"({"tokenType":"Bearer","x":{"y":[1,{"z":null}],"accessToken":5},"expiresIn":900,"refreshToken":"r","accessToken":"a"})",
        " \r\n\t{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"expiresIn\":900,\"tokenType\":\"Bearer\"} \n\r\t",
        R"(["a","r",900,"Bearer"])",
    };
    for (const std::string& doc : accepted) {
        auto pair = TokenPair::deserialize(doc);
        // ASSERT leaves the whole test, not just this turn of the loop, because the fields below
        // cannot be read from a refused result. The message names the document that stopped it.
        ASSERT_TRUE(pair) << doc << ": " << pair.error().text();
        EXPECT_EQ(pair->accessToken, "a");
        EXPECT_EQ(pair->refreshToken, "r");
        EXPECT_EQ(pair->expiresIn, 900u);
        EXPECT_EQ(pair->tokenType, "Bearer");
    }
}

TEST(TokenPairReader, KeepsTextsAsTheyAreAndTheWholeLifetimeRange) {
    auto escaped = TokenPair::deserialize(
        R"({"accessToken":" a\"b\u00e9 ","refreshToken":"","expiresIn":0,"tokenType":"bearer"})");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->accessToken, " a\"b\xC3\xA9 ");
    EXPECT_EQ(escaped->refreshToken, "");
    EXPECT_EQ(escaped->expiresIn, 0u);
    EXPECT_EQ(escaped->tokenType, "bearer");

    // 18446744073709551615 is 2^64 - 1, the largest value the field holds. A reader going through
    // a double would round it to 2^64 and lose it.
    auto longest = TokenPair::deserialize(R"(["a","r",18446744073709551615,"Bearer"])");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->expiresIn, std::numeric_limits<std::uint64_t>::max());
}

TEST(TokenPairReader, RefusesEverythingElse) {
    // The lifetime must be written as a plain non-negative integer: 900.0 and 9e2 are refused
    // although both equal 900, and 18446744073709551616 is one past the range. A form feed after
    // the record is refused because JSON does not count it as whitespace. The array form needs
    // exactly four elements, so both three and five fail.
    const std::string refused[] = {
        "",
        " \n ",
        "null",
        "5",
        R"("a")",
        "true",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":900})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":"900","tokenType":"Bearer"})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":-1,"tokenType":"Bearer"})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":900.0,"tokenType":"Bearer"})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":9e2,"tokenType":"Bearer"})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":18446744073709551616,"tokenType":"Bearer"})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":null,"tokenType":"Bearer"})",
        R"({"accessToken":null,"refreshToken":"r","expiresIn":900,"tokenType":"Bearer"})",
        R"({"accessToken":5,"refreshToken":"r","expiresIn":900,"tokenType":"Bearer"})",
        R"({"accessToken":["a"],"refreshToken":"r","expiresIn":900,"tokenType":"Bearer"})",
        R"({"accessToken":"a","accessToken":"b","refreshToken":"r","expiresIn":900,"tokenType":"Bearer"})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer",})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer"} {})",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer"}x)",
        R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer"})"
        "\f",
        R"(["a","r",900])",
        R"(["a","r",900,"Bearer",null])",
        R"(["a","r",900,"Bearer",])",
        R"(["a","r","900","Bearer"])",
    };
    // EXPECT keeps the loop going, so one run lists every document that was wrongly accepted.
    for (const std::string& doc : refused) {
        EXPECT_FALSE(TokenPair::deserialize(doc)) << doc;
    }
}

TEST(TokenPairReader, ErrorsNameTheRecord) {
    // Four different ways to fail: wrong kind of value, text cut off, missing member, array too
    // short. Each must carry the record's name both as a field of the error and in its readable
    // text.
    for (std::string_view doc : {"5", "{", R"({"accessToken":"a"})", R"(["a"])"}) {
        auto pair = TokenPair::deserialize(doc);
        ASSERT_FALSE(pair);
        EXPECT_EQ(pair.error().record, "struct TokenPair") << doc;
        EXPECT_NE(pair.error().text().find("struct TokenPair"), std::string::npos) << pair.error().text();
    }
}

// The sign-in answer is read as a generic value first; the pair is built
// from it by the same rules.
TEST(TokenPairFromValue, BuildsFromTheMatchingKindOnly) {
    // `object` picks the builder, not the kind of the document, so a row can hand an array to the
    // object builder and the other way round. Such a mismatch must be refused, not converted.
    struct Case {
        std::string_view doc;
        bool object;  // from_json_object, else from_json_array
        bool accepted;
    };
    // The accepted object carries an extra `user` member, which is skipped. The last row is an
    // answer that asks for a second factor: it is valid JSON without any token, and must fail as a
    // pair so that a caller can tell the two apart.
    const Case cases[] = {
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer","user":{"x":[1]}})", true, true},
        {R"(["a","r",900,"Bearer"])", false, true},
        {R"(["a","r",900,"Bearer"])", true, false},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer"})", false, false},
        {R"("a")", true, false},
        {R"(null)", false, false},
        {R"(["a","r",900,"Bearer",null])", false, false},
        {R"(["a","r",900])", false, false},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":-900,"tokenType":"Bearer"})", true, false},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":900.0,"tokenType":"Bearer"})", true, false},
        {R"({"accessToken":"a","refreshToken":5,"expiresIn":900,"tokenType":"Bearer"})", true, false},
        {R"({"accessToken":"a","expiresIn":900,"tokenType":"Bearer"})", true, false},
        {R"({"twoFactorRequired":true})", true, false},
    };
    for (const Case& c : cases) {
        auto value = json::parse_value(c.doc);
        ASSERT_TRUE(value) << c.doc;
        // The builder takes the value by move, so later messages print c.doc and not the value.
        auto pair =
            c.object ? TokenPair::from_json_object(std::move(*value)) : TokenPair::from_json_array(std::move(*value));
        EXPECT_EQ(pair.has_value(), c.accepted) << c.doc;
        if (pair) {
            EXPECT_EQ(pair->accessToken, "a");
            EXPECT_EQ(pair->expiresIn, 900u);
        } else {
            // Refusals name the record here as well, whether the kind was wrong or a member was.
            EXPECT_EQ(pair.error().record, "struct TokenPair") << c.doc;
        }
    }
}

// The generic value keeps one entry per key, so "first" is gone before from_json_object runs and
// no repeat is left to detect. The direct reader meets both keys in the text, which is why the
// same body has two outcomes.
TEST(TokenPairFromValue, RepeatedAccessTokenKeepsTheLastOne) {
    auto value = json::parse_value(
        R"({"accessToken":"first","refreshToken":"r","expiresIn":1,"accessToken":"last","tokenType":"Bearer"})");
    ASSERT_TRUE(value);
    auto pair = TokenPair::from_json_object(std::move(*value));
    ASSERT_TRUE(pair) << pair.error().text();
    EXPECT_EQ(pair->accessToken, "last");
    // The body itself, read directly, is refused.
    EXPECT_FALSE(TokenPair::deserialize(
        R"({"accessToken":"first","refreshToken":"r","expiresIn":1,"accessToken":"last","tokenType":"Bearer"})"));
}

// ---------------------------------------------------------------- PlayTicket

constexpr std::string_view kTicket =
    R"("gameAccountId":"g-1","login":"ana","ticket":"T","expiresAt":"2024-05-06T07:08:09Z")";

// kTicket holds the four required members without braces, so that each row can close the object at
// once or append a guard first.
TEST(PlayTicketReader, GuardIsOptionalButWholeWhenGiven) {
    struct Case {
        std::string doc;
        bool has_guard;
    };
    // A guard that is absent and one that is null mean the same, and in the array form the fifth
    // position may be left out or null. A guard that is given can take either form, whichever form
    // the ticket has.
    const Case accepted[] = {
        {"{"s + std::string(kTicket) + "}", false},
        {"{"s + std::string(kTicket) + R"(,"guard":null})", false},
        {"{"s + std::string(kTicket) + R"(,"guard":{"url":"https://g","token":"GT","expiresAt":"e"}})", true},
        {"{"s + std::string(kTicket) + R"(,"guard":{"expiresAt":"e","extra":[[]],"token":"GT","url":"https://g"}})",
         true},
        {"{"s + std::string(kTicket) + R"(,"guard":["https://g","GT","e"]})", true},
        {R"(["g-1","ana","T","2024-05-06T07:08:09Z"])", false},
        {R"(["g-1","ana","T","2024-05-06T07:08:09Z",null])", false},
        {R"(["g-1","ana","T","2024-05-06T07:08:09Z",{"url":"https://g","token":"GT","expiresAt":"e"}])", true},
        {R"(["g-1","ana","T","2024-05-06T07:08:09Z",["https://g","GT","e"]])", true},
    };
    for (const Case& c : accepted) {
        auto ticket = PlayTicket::deserialize(c.doc);
        ASSERT_TRUE(ticket) << c.doc << ": " << ticket.error().text();
        EXPECT_EQ(ticket->gameAccountId, "g-1");
        EXPECT_EQ(ticket->login, "ana");
        EXPECT_EQ(ticket->ticket, "T");
        EXPECT_EQ(ticket->expiresAt, "2024-05-06T07:08:09Z");
        // Checked with ASSERT because the lines below reach into the guard, which must not be done
        // when it is empty.
        ASSERT_EQ(ticket->guard.has_value(), c.has_guard) << c.doc;
        if (c.has_guard) {
            EXPECT_EQ(ticket->guard->url, "https://g");
            EXPECT_EQ(ticket->guard->token, "GT");
            EXPECT_EQ(ticket->guard->expiresAt, "e");
        }
    }
}

TEST(PlayTicketReader, RefusesEverythingElse) {
    const std::string t(kTicket);
    // An empty object or array is not a way of saying "no guard": it is a guard with its members
    // missing. A null guard still counts as given, so a second `guard` after it is a repeat. The
    // rows that append `login` also make a repeat, because kTicket already has one.
    const std::string refused[] = {
        "{" + t + R"(,"guard":{"url":"https://g","expiresAt":"e"}})",
        "{" + t + R"(,"guard":{"url":"https://g","token":null,"expiresAt":"e"}})",
        "{" + t + R"(,"guard":{}})",
        "{" + t + R"(,"guard":[]})",
        "{" + t + R"(,"guard":["https://g","GT"]})",
        "{" + t + R"(,"guard":["https://g","GT","e",null]})",
        "{" + t + R"(,"guard":"https://g"})",
        "{" + t + R"(,"guard":null,"guard":{"url":"https://g","token":"GT","expiresAt":"e"}})",
        "{" + t + R"(,"login":"bo"})",
        "{" + t + R"(,"login":null})",
        R"({"gameAccountId":"g-1","login":"ana","ticket":5,"expiresAt":"e"})",
        R"({"gameAccountId":"g-1","login":"ana","expiresAt":"e"})",
        R"({"gameAccountId":1,"login":"ana","ticket":"T","expiresAt":"e"})",
        R"(["g-1","ana","T"])",
        R"(["g-1","ana","T","e",null,null])",
        R"(["g-1","ana","T","e",null] [])",
        "{" + t + "} x",
    };
    for (const std::string& doc : refused) {
        EXPECT_FALSE(PlayTicket::deserialize(doc)) << doc;
    }
}

// The error comes from the innermost record that failed, not from the ticket around it, and
// `field` tells which member was missing. The guard read on its own from a two-element array
// reports the same record name.
TEST(PlayTicketReader, IncompleteGuardNamesTheGuard) {
    auto ticket = PlayTicket::deserialize("{"s + std::string(kTicket) + R"(,"guard":{"url":"u","expiresAt":"e"}})");
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error().record, "struct GuardBootstrap");
    EXPECT_EQ(ticket.error().field, "token");
    auto guard = read_nested<GuardBootstrap>(R"(["u","t"])");
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().record, "struct GuardBootstrap");
}

// ---------------------------------------------------------------- Me

TEST(MeReader, AcceptedProfiles) {
    struct Case {
        std::string_view doc;
        std::string_view coins;
        bool isAdmin;
    };
    // Coins are text that passes through untouched, so "1.250,50" keeps its separators and an
    // empty string is valid. `isAdmin` may be missing from either form and then reads as false, so
    // the array has three or four elements.
    const Case cases[] = {
        {R"({"email":"a@b.c","prefix":"Sr","coins":"1.250,50"})", "1.250,50", false},
        {R"({"email":"a@b.c","prefix":"Sr","coins":"","isAdmin":true})", "", true},
        {R"({"isAdmin":false,"coins":"0","prefix":"Sr","email":"a@b.c","avatar":{"u":[null]}})", "0", false},
        {R"(["a@b.c","Sr","7"])", "7", false},
        {R"(["a@b.c","Sr","7",true])", "7", true},
    };
    for (const Case& c : cases) {
        auto me = Me::deserialize(c.doc);
        ASSERT_TRUE(me) << c.doc << ": " << me.error().text();
        EXPECT_EQ(me->email, "a@b.c");
        EXPECT_EQ(me->prefix, "Sr");
        EXPECT_EQ(me->coins, c.coins);
        EXPECT_EQ(me->isAdmin, c.isAdmin) << c.doc;
    }
}

TEST(MeReader, RefusesEverythingElse) {
    // `isAdmin` may be left out but not null, unlike a ticket's guard. Coins must be a string even
    // when the number would be a whole one. In the last document the byte C3 opens a two-byte
    // UTF-8 sequence, but 28 cannot continue it, so the text is refused as malformed.
    for (std::string_view doc : {
             R"({"email":"a@b.c","prefix":"Sr","coins":"1","isAdmin":null})",
             R"({"email":"a@b.c","prefix":"Sr","coins":"1","isAdmin":"true"})",
             R"({"email":"a@b.c","prefix":"Sr","coins":"1","isAdmin":1})",
             R"({"email":"a@b.c","prefix":"Sr","coins":0})",
             R"({"email":"a@b.c","prefix":"Sr","coins":12.5})",
             R"({"email":"a@b.c","prefix":"Sr","coins":null})",
             R"({"email":"a@b.c","prefix":"Sr"})",
             R"({"prefix":"Sr","coins":"1"})",
             R"({"email":"a@b.c","prefix":"Sr","coins":"1","email":"x@y.z"})",
             R"(["a@b.c","Sr"])",
             R"(["a@b.c","Sr","7",true,null])",
             R"(["a@b.c","Sr","7",null])",
             R"([])",
             "{\"email\":\"a\xC3\x28\",\"prefix\":\"Sr\",\"coins\":\"1\"}",
         }) {
        EXPECT_FALSE(Me::deserialize(doc)) << doc;
    }
}

// The unknown member holds a mebibyte of nested arrays: skipping it must
// not take stack in proportion to its depth.
TEST(MeReader, SkipsAnUnknownMemberOfAnyDepth) {
    // The known members alone make a complete profile, so only the deep member can cause a refusal
    // here.
    const std::string doc = with_deep_unknown(R"("email":"a@b.c","prefix":"Sr","coins":"1")", "deep", kMiB);
    auto me = Me::deserialize(doc);
    ASSERT_TRUE(me) << me.error().text();
    EXPECT_EQ(me->coins, "1");
}

// Fewer levels than above: a generic value costs one node per level, and
// its own tests already go deeper.
TEST(TokenPairFromValue, SkipsAnUnknownMemberOfAnyDepth) {
    // The depth has to survive two steps: building the generic value, then from_json_object
    // passing over `user` and releasing it.
    const std::string doc = with_deep_unknown(
        R"("accessToken":"a","refreshToken":"r","expiresIn":900,"tokenType":"Bearer")", "user", kMiB / 4);
    auto value = json::parse_value(doc);
    ASSERT_TRUE(value);
    auto pair = TokenPair::from_json_object(std::move(*value));
    ASSERT_TRUE(pair) << pair.error().text();
    EXPECT_EQ(pair->tokenType, "Bearer");
}

// `isAdmin` is written even when false, although a reader would accept its absence. The output
// order is fixed and does not follow the input: the second profile is read with coins first and
// written with email first. Quotes and backslashes are escaped, while é goes out as its raw UTF-8
// bytes.
TEST(MeWriter, WritesEveryMemberInOrder) {
    Me me{"a\"b@c.d", "Sr\\", "", false};
    EXPECT_EQ(me.to_json_bytes(), R"({"email":"a\"b@c.d","prefix":"Sr\\","coins":"","isAdmin":false})");
    auto read = Me::deserialize(R"({"coins":"0","isAdmin":true,"prefix":"Sé","email":"e"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->to_json_bytes(), "{\"email\":\"e\",\"prefix\":\"S\xC3\xA9\",\"coins\":\"0\",\"isAdmin\":true}");
}

// ---------------------------------------------------------------- Accounts

TEST(CharacterReader, AcceptsTheFieldRanges) {
    struct Case {
        std::string_view doc;
        Character expected;
    };
    // The rows sit on the edges of the fields: `id` is a signed 32-bit number, `level` stops at
    // 65535 and `classId` and `clanId` at 4294967295. A clan id of 0 is a value and differs from
    // none. The 5.0 inside `pet` does no harm because that member is unknown, and -0 reads as
    // plain 0.
    const Case cases[] = {
        {R"({"id":1,"name":"Ana","level":80,"classId":12,"online":true})", {1, "Ana", 80, 12, true, {}, {}}},
        {R"({"id":-1,"name":"","level":65535,"classId":4294967295,"online":false,"clanId":null,"lastConnection":null})",
         {-1, "", 65535, 4294967295u, false, {}, {}}},
        {R"({"id":-2147483648,"name":"x","level":0,"classId":0,"online":false,"clanId":0,"lastConnection":"ayer"})",
         {std::numeric_limits<std::int32_t>::min(), "x", 0, 0, false, 0u, "ayer"}},
        {R"({"id":2147483647,"name":"x","level":1,"classId":1,"online":true,"clanId":4294967295,"pet":{"level":5.0}})",
         {std::numeric_limits<std::int32_t>::max(), "x", 1, 1, true, 4294967295u, {}}},
        {R"([7,"Bo",5,3,true,null,null])", {7, "Bo", 5, 3, true, {}, {}}},
        {R"([7,"Bo",5,3,true,9,"2024-01-01 10:00"])", {7, "Bo", 5, 3, true, 9u, "2024-01-01 10:00"}},
        {R"([-0,"Bo",5,3,true,null,null])", {0, "Bo", 5, 3, true, {}, {}}},
    };
    for (const Case& c : cases) {
        auto ch = read_nested<Character>(c.doc);
        ASSERT_TRUE(ch) << c.doc << ": " << ch.error().text();
        EXPECT_EQ(ch->id, c.expected.id) << c.doc;
        EXPECT_EQ(ch->name, c.expected.name);
        EXPECT_EQ(ch->level, c.expected.level);
        EXPECT_EQ(ch->classId, c.expected.classId);
        EXPECT_EQ(ch->online, c.expected.online);
        // Both sides are optionals, so this also fails when one is empty and the other holds 0.
        EXPECT_EQ(ch->clanId, c.expected.clanId) << c.doc;
        EXPECT_EQ(ch->lastConnection, c.expected.lastConnection) << c.doc;
    }
}

TEST(CharacterReader, RefusesEverythingElse) {
    // The numbers step just outside the ranges accepted above: 65536 and -1 for `level`,
    // 4294967296 for `classId`, 2147483648 and -2147483649 for `id`. An object may omit the two
    // optional members, but an array must spell them as null: five or six elements are too few and
    // eight too many. A null `clanId` followed by 4 is still a repeat.
    for (std::string_view doc : {
             R"({"id":1,"name":"Ana","level":65536,"classId":12,"online":true})",
             R"({"id":1,"name":"Ana","level":-1,"classId":12,"online":true})",
             R"({"id":1,"name":"Ana","level":5.0,"classId":12,"online":true})",
             R"({"id":1,"name":"Ana","level":5e0,"classId":12,"online":true})",
             R"({"id":1,"name":"Ana","level":80,"classId":-1,"online":true})",
             R"({"id":1,"name":"Ana","level":80,"classId":4294967296,"online":true})",
             R"({"id":2147483648,"name":"Ana","level":80,"classId":12,"online":true})",
             R"({"id":-2147483649,"name":"Ana","level":80,"classId":12,"online":true})",
             R"({"id":"1","name":"Ana","level":80,"classId":12,"online":true})",
             R"({"id":1,"name":null,"level":80,"classId":12,"online":true})",
             R"({"id":1,"name":"Ana","level":80,"classId":12,"online":"true"})",
             R"({"id":1,"name":"Ana","level":80,"classId":12,"online":1})",
             R"({"id":1,"name":"Ana","level":80,"classId":12})",
             R"({"id":1,"name":"Ana","level":80,"classId":12,"online":true,"clanId":-1})",
             R"({"id":1,"name":"Ana","level":80,"classId":12,"online":true,"clanId":"4"})",
             R"({"id":1,"name":"Ana","level":80,"classId":12,"online":true,"lastConnection":5})",
             R"({"id":1,"name":"Ana","level":80,"classId":12,"online":true,"clanId":null,"clanId":4})",
             R"([7,"Bo",5,3,true,null])",
             R"([7,"Bo",5,3,true])",
             R"([7,"Bo",5,3,true,null,null,null])",
             R"("Bo")",
         }) {
        auto ch = read_nested<Character>(doc);
        ASSERT_FALSE(ch) << doc;
        // The name is the same for a bad member, a wrong length and a value such as "Bo" that is
        // no record at all.
        EXPECT_EQ(ch.error().record, "struct Character") << doc;
    }
}

TEST(GameAccountReader, ObjectAndArrayForms) {
    // The forms are crossed on purpose: an account object holding a character array, then an
    // account array holding a character object. The character object leaves out its optional
    // members, which the array form could not do.
    for (std::string_view doc : {
             R"({"id":"g1","login":"ana","characters":[]})",
             R"({"characters":[[1,"A",1,1,true,null,null]],"login":"ana","id":"g1","banned":{"why":[]}})",
             R"(["g1","ana",[{"id":1,"name":"A","level":1,"classId":1,"online":true}]])",
         }) {
        auto account = read_nested<GameAccount>(doc);
        ASSERT_TRUE(account) << doc << ": " << account.error().text();
        EXPECT_EQ(account->id, "g1");
        EXPECT_EQ(account->login, "ana");
    }
    // The list must be present and be an array; null does not stand for an empty one. In the fifth
    // document the first character is good and the second has five elements, and that one failure
    // refuses the whole account.
    for (std::string_view doc : {
             R"({"id":"g1","login":"ana"})",
             R"({"id":"g1","login":"ana","characters":null})",
             R"({"id":"g1","login":"ana","characters":{}})",
             R"({"id":1,"login":"ana","characters":[]})",
             R"({"id":"g1","login":"ana","characters":[[1,"A",1,1,true,null,null],[1,"A",1,1,true]]})",
             R"(["g1","ana"])",
             R"(["g1","ana",[],null])",
         }) {
        EXPECT_FALSE(read_nested<GameAccount>(doc)) << doc;
    }
}

TEST(AccountsReader, ListIsRequiredAndMayBeEmpty) {
    auto empty = Accounts::deserialize(R"({"accounts":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->accounts.empty());
    // From the outside in: the first bracket is the Accounts record, the second its only element,
    // the list, and the third the account g1. The account g2 follows as an object, so one list
    // mixes both forms.
    auto arrays = Accounts::deserialize(
        R"([[["g1","ana",[[1,"A",1,1,true,null,null]]],{"id":"g2","login":"bo","characters":[]}]])");
    ASSERT_TRUE(arrays) << arrays.error().text();
    // The size is asserted first because the next lines index into the list.
    ASSERT_EQ(arrays->accounts.size(), 2u);
    EXPECT_EQ(arrays->accounts[0].characters.size(), 1u);
    EXPECT_EQ(arrays->accounts[1].login, "bo");

    // As an array, Accounts has exactly one element: [] lacks the list and [[],[]] has one too
    // many. An element that is null or an account without `characters` fails the whole document,
    // and so does a stray bracket after a complete one.
    for (std::string_view doc : {
             R"({})",
             R"({"accounts":null})",
             R"({"accounts":{}})",
             R"({"accounts":[null]})",
             R"({"accounts":[{"id":"g1","login":"ana"}]})",
             R"({"accounts":[],"accounts":[]})",
             R"([])",
             R"([[],[]])",
             R"({"accounts":[]}])",
         }) {
        EXPECT_FALSE(Accounts::deserialize(doc)) << doc;
    }
}

TEST(AccountsWriter, WritesEveryMemberOfEveryLevel) {
    // The first character leaves both optional members empty and the second fills both, while g2
    // has no characters, so null, a value and an empty list all appear in the output.
    Accounts accounts{{
        GameAccount{"g1",
                    "ana",
                    {Character{-1, "Ana \"la\" maga", 65535, 12, true, {}, {}},
                     Character{2, "Bo", 5, 0, false, 4294967295u, "2024-02-29 10:00"}}},
        GameAccount{"g2", "bo", {}},
    }};
    // Adjacent raw strings join with nothing between them, so the commas at the ends of the pieces
    // belong to the expected JSON. The comparison is byte for byte: a change in member order or
    // spacing breaks it.
    const std::string expected =
        R"({"accounts":[{"id":"g1","login":"ana","characters":[)"
        R"({"id":-1,"name":"Ana \"la\" maga","level":65535,"classId":12,"online":true,"clanId":null,"lastConnection":null},)"
        R"({"id":2,"name":"Bo","level":5,"classId":0,"online":false,"clanId":4294967295,"lastConnection":"2024-02-29 10:00"}]},)"
        R"({"id":"g2","login":"bo","characters":[]}]})";
    EXPECT_EQ(accounts.to_json_bytes(), expected);

    // What is read is written back with the absent members as null and the
    // unknown ones gone.
    auto read = Accounts::deserialize(
        R"({"accounts":[{"login":"bo","id":"g2","x":1,"characters":[{"online":false,"classId":3,"level":9,"name":"C","id":4}]}]})");
    // The input lists its members in another order and includes an unknown `x`, so the text below
    // shows the record's own order and not an echo of what was read.
    ASSERT_TRUE(read);
    EXPECT_EQ(
        read->to_json_bytes(),
        R"({"accounts":[{"id":"g2","login":"bo","characters":[{"id":4,"name":"C","level":9,"classId":3,"online":false,"clanId":null,"lastConnection":null}]}]})");
}

// serialize_clan_id writes a bare value without a key, so an array around the three calls makes
// one valid document and lets the writer place the commas. Zero must come out as 0 and not be
// mistaken for no clan.
TEST(CharacterWriter, ClanIdIsTheNumberOrNull) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    Character::serialize_clan_id(w, std::nullopt);
    Character::serialize_clan_id(w, 0u);
    Character::serialize_clan_id(w, 4294967295u);
    w.end_array();
    EXPECT_EQ(out, "[null,0,4294967295]");
}

// The flag is written in both states, and a default-made outcome has it false.
TEST(LoginOutcomeWriter, OneFlag) {
    EXPECT_EQ(LoginOutcome{true}.to_json_bytes(), R"({"twoFactorRequired":true})");
    EXPECT_EQ(LoginOutcome{}.to_json_bytes(), R"({"twoFactorRequired":false})");
}

}  // namespace
}  // namespace marlin::models
