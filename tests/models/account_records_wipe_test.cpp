// Tokens, tickets and guard data must leave no copy behind: not in heap
// blocks given back (searched by the hook in heap_scan.cpp), and not in the
// inline buffers of small secrets once their record is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/models/account_records.hpp"
#include "core/text/wipe.hpp"
#include "tests/models/heap_scan.hpp"

namespace marlin::models {
namespace {

using testing::HeapScan;

// Long enough that every copy of it lives on the heap.
constexpr std::string_view kLong = "LONGSECRET-4b1d9e07c2a3-and-the-rest-of-a-long-token-value";
// Short enough to stay in a string's inline buffer.
constexpr std::string_view kShort = "Sk7-q2Zt-Wm4xP";

// Bodies are built in wiping strings so that the test's own copies never
// show up in the search.
SecretString body(std::initializer_list<std::string_view> parts) {
    SecretString out;
    for (std::string_view p : parts) out.append(p.data(), p.size());
    return out;
}

std::string_view view(const SecretString& s) { return {s.data(), s.size()}; }

// Either half of the marker, so that a copy whose start was overwritten
// still counts.
bool holds(const void* data, std::size_t n, std::string_view marker) {
    const auto* p = static_cast<const char*>(data);
    const std::size_t half = marker.size() / 2;
    for (std::string_view piece : {marker.substr(0, half), marker.substr(half)}) {
        if (std::search(p, p + n, piece.begin(), piece.end()) != p + n) return true;
    }
    return false;
}

TEST(SecretHeapScan, SeesAPlainCopyGivenBack) {
    HeapScan scan(kLong);
    {
        std::string plain(kLong);
        EXPECT_EQ(plain.size(), kLong.size());
    }
    EXPECT_EQ(scan.with_marker(), 1);
}

TEST(SecretHeapScan, SeesAnInlineCopyInAFreedBlock) {
    HeapScan scan(kShort);
    {
        std::vector<std::string> v{std::string(kShort)};
        EXPECT_EQ(v.size(), 1u);
    }
    EXPECT_EQ(scan.with_marker(), 1);
}

// Readers that succeed, then their records dropped: nothing given back to
// the heap on the way may hold the secret.
TEST(AccountRecordsWipe, ReadThenDroppedLeavesNoCopyOnTheHeap) {
    const SecretString pairs[] = {
        body({R"({"accessToken":")", kLong, R"(","refreshToken":")", kLong,
              R"(","expiresIn":900,"tokenType":"Bearer"})"}),
        body({R"([")", kLong, R"(",")", kLong, R"(",900,"Bearer"])"}),
    };
    for (const SecretString& b : pairs) {
        HeapScan scan(kLong);
        {
            auto pair = TokenPair::deserialize(view(b));
            ASSERT_TRUE(pair) << pair.error().text();
            EXPECT_EQ(pair->accessToken, kLong);
            EXPECT_EQ(pair->refreshToken, kLong);
        }
        EXPECT_GT(scan.released(), 0);
        EXPECT_EQ(scan.with_marker(), 0) << view(b);
    }
    const SecretString tickets[] = {
        body({R"({"gameAccountId":"g","login":"l","ticket":")", kLong,
              R"(","expiresAt":"t","guard":{"url":"u","token":")", kLong, R"(","expiresAt":"t"}})"}),
        body({R"(["g","l",")", kLong, R"(","t",["u",")", kLong, R"(","t"]])"}),
    };
    for (const SecretString& b : tickets) {
        HeapScan scan(kLong);
        {
            auto ticket = PlayTicket::deserialize(view(b));
            ASSERT_TRUE(ticket) << ticket.error().text();
            EXPECT_EQ(ticket->ticket, kLong);
            ASSERT_TRUE(ticket->guard);
            EXPECT_EQ(ticket->guard->token, kLong);
        }
        EXPECT_GT(scan.released(), 0);
        EXPECT_EQ(scan.with_marker(), 0) << view(b);
    }
}

TEST(AccountRecordsWipe, RefusedAfterTheSecretWasReadLeavesNoCopyOnTheHeap) {
    const SecretString token_pairs[] = {
        // Wrong type after both tokens.
        body({R"({"accessToken":")", kLong, R"(","refreshToken":")", kLong,
              R"(","expiresIn":"900","tokenType":"Bearer"})"}),
        // Missing key at the end.
        body({R"({"accessToken":")", kLong, R"(","refreshToken":")", kLong, R"(","expiresIn":900})"}),
        // Second value after the record, syntax error after the token.
        body({R"({"accessToken":")", kLong, R"(","refreshToken":"r","expiresIn":1,"tokenType":"B"} {})"}),
        body({R"({"accessToken":")", kLong, R"(","refreshToken":)"}),
        body({R"([")", kLong, R"(",")", kLong, R"(",900])"}),
    };
    for (const SecretString& b : token_pairs) {
        HeapScan scan(kLong);
        EXPECT_FALSE(TokenPair::deserialize(view(b)));
        EXPECT_EQ(scan.with_marker(), 0) << view(b);
    }
    const SecretString tickets[] = {
        // The guard lacks its expiry after its token was read.
        body({R"({"gameAccountId":"g","login":"l","ticket":")", kLong,
              R"(","expiresAt":"t","guard":{"url":"u","token":")", kLong, R"("}})"}),
        // "login" twice, after the ticket.
        body({R"({"ticket":")", kLong, R"(","gameAccountId":"g","login":"l","expiresAt":"t","login":"m"})"}),
        body({R"(["g","l",")", kLong, R"(","t",null,null])"}),
    };
    for (const SecretString& b : tickets) {
        HeapScan scan(kLong);
        EXPECT_FALSE(PlayTicket::deserialize(view(b)));
        EXPECT_EQ(scan.with_marker(), 0) << view(b);
    }
}

// Small secrets live inside their record: once it is destroyed its bytes
// must not hold them.
template <class Record>
void expect_inline_wiped_on_drop(Record&& record, std::string_view secret) {
    alignas(Record) unsigned char raw[sizeof(Record)];
    auto* r = new (raw) Record(std::move(record));
    ASSERT_TRUE(holds(raw, sizeof raw, secret));
    r->~Record();
    EXPECT_FALSE(holds(raw, sizeof raw, secret));
}

TEST(AccountRecordsWipe, DroppedRecordsWipeTheirInlineSecrets) {
    const SecretString pair = body(
        {R"({"accessToken":")", kShort, R"(","refreshToken":")", kShort, R"(","expiresIn":1,"tokenType":"Bearer"})"});
    const SecretString ticket =
        body({R"({"gameAccountId":"g","login":"l","ticket":")", kShort, R"(","expiresAt":"t"})"});
    const SecretString guarded = body({R"({"gameAccountId":"g","login":"l","ticket":"t","expiresAt":"t",)",
                                       R"("guard":{"url":"u","token":")", kShort, R"(","expiresAt":"t"}})"});
    auto p = TokenPair::deserialize(view(pair));
    ASSERT_TRUE(p);
    expect_inline_wiped_on_drop(std::move(*p), kShort);
    auto t = PlayTicket::deserialize(view(ticket));
    ASSERT_TRUE(t);
    expect_inline_wiped_on_drop(std::move(*t), kShort);
    auto g = PlayTicket::deserialize(view(guarded));
    ASSERT_TRUE(g && g->guard);
    expect_inline_wiped_on_drop(std::move(*g), kShort);
    auto guard = PlayTicket::deserialize(view(guarded));
    ASSERT_TRUE(guard && guard->guard);
    expect_inline_wiped_on_drop(std::move(*guard->guard), kShort);
}

// A list whose second ticket is refused drops the first one, whose inline
// ticket must be wiped before the list's block goes back to the heap.
TEST(AccountRecordsWipe, AbandonedListWipesTheInlineSecretsReadSoFar) {
    const SecretString b = body(
        {R"([{"gameAccountId":"g","login":"l","ticket":")", kShort, R"(","expiresAt":"t"},{"gameAccountId":"g"}])"});
    HeapScan scan(kShort);
    EXPECT_FALSE(json::read<std::vector<PlayTicket>>(view(b)));
    EXPECT_GT(scan.released(), 0);
    EXPECT_EQ(scan.with_marker(), 0);
}

// The sign-in answer is read as a generic value first, where a repeated key
// keeps its last value: the replaced token must be wiped, small or large.
TEST(AccountRecordsWipe, TokenReplacedByARepeatedKeyIsWiped) {
    for (std::string_view first : {kShort, kLong}) {
        const SecretString b = body({R"({"accessToken":")", first, R"(","refreshToken":"r","expiresIn":5,)",
                                     R"("accessToken":"L","tokenType":"Bearer"})"});
        HeapScan scan(first);
        {
            auto value = json::parse_value(view(b));
            ASSERT_TRUE(value);
            ASSERT_EQ(value->size(), 4u);
            const json::Value* stored = value->find("accessToken");
            ASSERT_NE(stored, nullptr);
            const SecretString& text = *stored->get_string();
            EXPECT_FALSE(holds(stored, sizeof(json::Value), first));
            EXPECT_FALSE(holds(text.data(), text.capacity(), first));
            auto pair = TokenPair::from_json_object(std::move(*value));
            ASSERT_TRUE(pair) << pair.error().text();
            EXPECT_EQ(pair->accessToken, "L");
            EXPECT_EQ(pair->refreshToken, "r");
        }
        EXPECT_GT(scan.released(), 0);
        EXPECT_EQ(scan.with_marker(), 0) << first;
    }
}

// Not only when the value goes: the replaced text must not linger in the
// live value (its inline buffer, or the heap block it keeps).
TEST(AccountRecordsWipe, ValueSetOverAStringWipesTheOldOneAtOnce) {
    const std::string other_long(kLong.size() + 10, 'z');
    for (std::string_view old : {kShort, kLong}) {
        for (std::string_view replacement :
             {std::string_view("x"), std::string_view(""), std::string_view(other_long)}) {
            json::Value v = json::Value::object();
            v.set("accessToken", json::Value(old));
            v.set("accessToken", json::Value(replacement));
            const json::Value* stored = v.find("accessToken");
            ASSERT_NE(stored, nullptr);
            const SecretString& text = *stored->get_string();
            EXPECT_EQ(view(text), replacement);
            EXPECT_FALSE(holds(stored, sizeof(json::Value), old)) << old << " by " << replacement;
            EXPECT_FALSE(holds(text.data(), text.capacity(), old)) << old << " by " << replacement;
        }
    }
}

// Building a pair from a value wipes the value's strings, built or refused.
TEST(AccountRecordsWipe, FromJsonValueWipesTheConsumedValue) {
    const SecretString accepted_object = body({R"({"accessToken":")", kLong, R"(","refreshToken":")", kLong,
                                               R"(","expiresIn":5,"tokenType":"Bearer","extra":[")", kLong, R"("]})"});
    const SecretString refused_object =
        body({R"({"accessToken":")", kLong, R"(","refreshToken":")", kLong, R"(","expiresIn":-5,"tokenType":"B"})"});
    const SecretString accepted_array = body({R"([")", kLong, R"(",")", kLong, R"(",5,"Bearer"])"});
    const SecretString refused_array = body({R"([")", kLong, R"(",")", kLong, R"(",5,"Bearer",null])"});
    struct Case {
        const SecretString* doc;
        bool object;
        bool accepted;
    };
    for (const Case& c : {Case{&accepted_object, true, true}, Case{&refused_object, true, false},
                          Case{&accepted_array, false, true}, Case{&refused_array, false, false},
                          Case{&accepted_array, true, false}, Case{&accepted_object, false, false}}) {
        HeapScan scan(kLong);
        {
            auto value = json::parse_value(view(*c.doc));
            ASSERT_TRUE(value);
            auto pair = c.object ? TokenPair::from_json_object(std::move(*value))
                                 : TokenPair::from_json_array(std::move(*value));
            EXPECT_EQ(pair.has_value(), c.accepted) << view(*c.doc);
        }
        EXPECT_EQ(scan.with_marker(), 0) << view(*c.doc);
    }
}

}  // namespace
}  // namespace marlin::models
