/*
 * Checks URL parsing, joining and comparison against a JSON table of expected results and against
 * small hand-written tables. The table test parses each input, alone or joined to a base, compares
 * the components and then parses the serialised result again. The hand-written tests cover what
 * the table's strings cannot show, such as an empty query against an absent one, the host kind,
 * loopback and same-origin answers. They also pin relative references and malformed UTF-8.
 */
#include "core/net/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace marlin::net {
namespace {

// Cases of the table where this parser deliberately gives another answer
// than Node, with the reason.
const std::map<std::string, std::string>& deliberate_differences() {
    static const std::map<std::string, std::string> kDifferences = {
        // A label of Arabic-Indic digits only breaks the first rule of the
        // Bidi check (RFC 5893) that UTS #46 applies with CheckBidi; ICU
        // refuses it, Node's own IDNA code lets it pass.
        {"https://\u0661\u0662.example/", "bidi rule"},
    };
    return kDifferences;
}

std::string search_of(const Url& url) {
    return (url.query() && !url.query()->empty()) ? "?" + *url.query() : std::string();
}
// Folds an absent and an empty fragment together in the same way, so a bare "#" gives an empty
// string.
std::string hash_of(const Url& url) {
    return (url.fragment() && !url.fragment()->empty()) ? "#" + *url.fragment() : std::string();
}

// Every case of the table generated with Node's URL class
// (tools/gen_url_cases.mjs): a failure there is a failure here, a result
// with another scheme than http or https is refused here, and every other
// result must match component by component.
TEST(UrlTable, MatchesTheStandardParser) {
    std::ifstream file(std::string(MARLIN_TEST_DATA_DIR) + "/url_cases.json", std::ios::binary);
    ASSERT_TRUE(file) << "url_cases.json missing";
    const nlohmann::json cases = nlohmann::json::parse(file);
    // An empty or truncated table would let the loop below pass without checking much.
    ASSERT_GT(cases.size(), 200u);

    int checked = 0;
    for (const auto& c : cases) {
        const std::string input = c.at("input");
        const bool has_base = !c.at("base").is_null();
        const std::string base_text = has_base ? c.at("base").get<std::string>() : std::string();
        // A case with a base is keyed as "input @ base", so an exception listed for an input alone
        // does not also excuse that input when it is joined to a base.
        const std::string key = has_base ? input + " @ " + base_text : input;
        SCOPED_TRACE("input: " + nlohmann::json(input).dump() + (has_base ? " base: " + base_text : ""));
        // Skipped before the counter goes up; the sum after the loop relies on that.
        if (deliberate_differences().count(key) != 0) continue;

        std::optional<Url> url;
        if (has_base) {
            const auto base = Url::parse(base_text);
            ASSERT_TRUE(base.has_value());
            url = base->join(input);
        } else {
            url = Url::parse(input);
        }

        const bool node_failed = c.contains("failure");
        // The failure test comes first because at() throws on a missing key, and a failed case
        // need not carry a protocol.
        const bool out_of_scope = !node_failed && c.at("protocol") != "http:" && c.at("protocol") != "https:";
        ++checked;
        if (node_failed || out_of_scope) {
            // The message is evaluated only when the expectation fails, which means url holds a
            // value, so the dereference is valid.
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << "expected " << c.at("href").get<std::string>();
        EXPECT_EQ(url->href(), c.at("href").get<std::string>());
        // scheme() has no trailing colon, the table's protocol does.
        EXPECT_EQ(url->scheme() + ":", c.at("protocol").get<std::string>());
        EXPECT_EQ(url->username(), c.at("username").get<std::string>());
        EXPECT_EQ(url->password(), c.at("password").get<std::string>());
        EXPECT_EQ(url->host(), c.at("hostname").get<std::string>());
        // An absent port is compared as an empty string, which is also how the standard URL class
        // reports a scheme's default port.
        EXPECT_EQ(url->port() ? std::to_string(*url->port()) : std::string(), c.at("port").get<std::string>());
        EXPECT_EQ(url->path(), c.at("pathname").get<std::string>());
        EXPECT_EQ(search_of(*url), c.at("search").get<std::string>());
        EXPECT_EQ(hash_of(*url), c.at("hash").get<std::string>());
        // The serialised form is a fixed point of the parser.
        const auto again = Url::parse(url->href());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->href(), url->href());
    }
    // Each listed difference must have skipped exactly one case. With 300 cases and one
    // difference, checked has to be 299; if the listed input left the table, it would be 300 and
    // the sum 301, so a stale entry fails here.
    EXPECT_EQ(checked + static_cast<int>(deliberate_differences().size()), static_cast<int>(cases.size()));
}

TEST(Url, QueryAndFragmentPresenceIsKept) {
    struct Case {
        const char* text;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    // An empty string means the delimiter was there with nothing after it, nullopt means there was
    // no delimiter. "?#" therefore gives two empty strings.
    const Case cases[] = {
        {"https://h/p", std::nullopt, std::nullopt}, {"https://h/p?", "", std::nullopt},
        {"https://h/p#", std::nullopt, ""},          {"https://h/p?#", "", ""},
        {"https://h/p?a=1#b", "a=1", "b"},
    };
    for (const Case& c : cases) {
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
}

TEST(Url, HostKindAndLoopback) {
    struct Case {
        const char* text;
        HostKind kind;
        bool loopback;
    };
    const Case cases[] = {
        {"http://localhost:8080/", HostKind::domain, true},
        {"http://LOCALHOST/", HostKind::domain, true},
        {"http://localhost./", HostKind::domain, false},
        {"http://sub.localhost/", HostKind::domain, false},
        {"http://localhost.example/", HostKind::domain, false},
        {"http://127.0.0.1/", HostKind::ipv4, true},
        {"http://127.255.255.254/", HostKind::ipv4, true},
        {"http://0x7f.1/", HostKind::ipv4, true},
        {"http://2130706433/", HostKind::ipv4, true},
        {"http://128.0.0.1/", HostKind::ipv4, false},
        {"http://0.0.0.0/", HostKind::ipv4, false},
        {"http://[::1]/", HostKind::ipv6, true},
        {"http://[0:0::1]/", HostKind::ipv6, true},
        {"http://[::ffff:127.0.0.1]/", HostKind::ipv6, false},
        {"http://[::2]/", HostKind::ipv6, false},
    };
    for (const Case& c : cases) {
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host_kind(), c.kind) << c.text;
        EXPECT_EQ(url->host_is_ip(), c.kind != HostKind::domain) << c.text;
        EXPECT_EQ(url->is_loopback(), c.loopback) << c.text;
    }
}

TEST(Url, OriginComparesSchemeHostAndEffectivePort) {
    const auto a = Url::parse("https://api.example.com/api/launcher");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->origin(), "https://api.example.com");
    EXPECT_EQ(a->port_or_default(), 443);
    struct Case {
        const char* text;
        bool same;
    };
    // An explicit 443 equals the https default, and user info and letter case do not matter. A
    // trailing dot makes another host, since hosts are compared as text and not by what they
    // resolve to.
    const Case cases[] = {
        {"https://api.example.com:443/downloads/x", true},
        {"https://API.EXAMPLE.COM/", true},
        {"https://user:pw@api.example.com/", true},
        {"http://api.example.com/", false},
        {"https://api.example.com:8443/", false},
        {"https://api.example.com./", false},
        {"https://example.com/", false},
    };
    for (const Case& c : cases) {
        const auto b = Url::parse(c.text);
        ASSERT_TRUE(b) << c.text;
        EXPECT_EQ(a->same_origin(*b), c.same) << c.text;
        // Asked in both directions, as the answer must not depend on which URL is the receiver.
        EXPECT_EQ(b->same_origin(*a), c.same) << c.text;
    }
    const auto local = Url::parse("http://127.0.0.1:3000/api/launcher");
    ASSERT_TRUE(local);
    // A port other than the scheme's default stays in the origin, unlike the 443 above.
    EXPECT_EQ(local->origin(), "http://127.0.0.1:3000");
    EXPECT_EQ(local->port_or_default(), 3000);
}

TEST(Url, JoinResolvesLocationHeaders) {
    const auto base = Url::parse("https://api.example.com/api/launcher/clients/k/updates/files/abc");
    ASSERT_TRUE(base);
    // "/" replaces the whole path, "def" only the last segment "abc", and a leading "//" replaces
    // the host too and keeps just the scheme of the base.
    EXPECT_EQ(base->join("/")->href(), "https://api.example.com/");
    EXPECT_EQ(base->join("def")->href(), "https://api.example.com/api/launcher/clients/k/updates/files/def");
    EXPECT_EQ(base->join("//cdn.storage.test/files/abc?sig=x")->href(), "https://cdn.storage.test/files/abc?sig=x");
    // With its two slashes the reference starts a new authority, and that has no host, so it fails
    // instead of falling back to the base.
    EXPECT_FALSE(base->join("https://").has_value());
    // The scheme limit applies to the result of a join as well, so a redirect cannot lead from
    // https to ftp.
    EXPECT_FALSE(base->join("ftp://cdn.storage.test/").has_value());
}

TEST(Url, RefusesInvalidUtf8) {
    // The byte 0xff never occurs in UTF-8, 0xc3 lacks its continuation byte, and ed a0 80 encodes
    // the surrogate U+D800. The last line, with the complete pair c3 a9, shows that non-ASCII text
    // as such is accepted.
    EXPECT_FALSE(Url::parse("https://example.com/\xff").has_value());
    EXPECT_FALSE(Url::parse("https://example.com/?\xc3").has_value());
    EXPECT_FALSE(Url::parse("https://ex\xed\xa0\x80.com/").has_value());
    EXPECT_TRUE(Url::parse("https://example.com/\xc3\xa9").has_value());
}

}  // namespace
}  // namespace marlin::net
