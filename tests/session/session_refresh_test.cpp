// Token rules, authorised requests and the refresh: when it happens, how
// often, and what each of its failures leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/session/token_rules.hpp"
#include "tests/session/session_fixture.hpp"

namespace marlin::session::testing {
namespace {

using namespace std::chrono_literals;

// Checks when a session renews its access token, and what remains of the tokens, the stored
// credential and the expiry notices after a refresh or an authorised call fails. A typical test
// signs in through a world of its own, scripts a reply, moves the fake clock to where a refresh is
// due, and reads the result from the returned code, the recorded requests and the store. Where two
// threads meet, a gate holds back the refresh answer, so that the session lock is known to be
// taken.
std::string pair_of(std::string access, std::string refresh, std::uint64_t expires_in = 900,
                    std::string_view type = "Bearer") {
    return FakeSessionApi::pair_json(access, refresh, expires_in, type);
}

// Valid texts of 43 characters. The tables derive bad values by one small change, so substr(1)
// gives 42 and one letter more gives 44, and a refused pair points at a single rule.
const std::string kA = FakeSessionApi::token('a');
const std::string kR = FakeSessionApi::token('r');

// A pair is valid when both tokens have 43 characters from A-Z, a-z, 0-9, - and _, the lifetime is
// 1 to 900 seconds, and the type is exactly Bearer, in that case and without blanks.
TEST(TokenRules, TokenTextsAndPairs) {
    struct Case {
        std::string access;
        std::string refresh;
        std::uint64_t expires_in;
        std::string type;
        bool valid;
    };
    // Eight characters at the edges of the allowed ranges plus 35 fillers make 43, so only the
    // alphabet is on trial.
    const std::string mixed = "AZaz09-_" + std::string(35, 'x');
    // Replaced characters keep the length right: substr(1) plus a sign is 42 + 1 = 43. Those rows
    // fail on the alphabet alone, and +, / and = show that standard Base64 text is refused.
    const Case cases[] = {
        {kA, kR, 900, "Bearer", true},
        {kA, kR, 1, "Bearer", true},
        {mixed, mixed, 15, "Bearer", true},
        {kA, kR, 0, "Bearer", false},
        {kA, kR, 901, "Bearer", false},
        {kA.substr(1), kR, 900, "Bearer", false},
        {kA, kR + "r", 900, "Bearer", false},
        {kA.substr(1) + "+", kR, 900, "Bearer", false},
        {kA, kR.substr(1) + "/", 900, "Bearer", false},
        {kA.substr(1) + "=", kR, 900, "Bearer", false},
        {kA.substr(2) + "\xc3\xa9", kR, 900, "Bearer", false},  // 43 bytes, not ASCII
        {"", kR, 900, "Bearer", false},
        {kA, kR, 900, "bearer", false},
        {kA, kR, 900, " Bearer", false},
        {kA, kR, 900, "", false},
    };
    for (const Case& c : cases) {
        models::TokenPair pair;
        pair.accessToken = models::SecretText(c.access);
        pair.refreshToken = models::SecretText(c.refresh);
        pair.expiresIn = c.expires_in;
        pair.tokenType = c.type;
        EXPECT_EQ(is_valid(pair), c.valid) << c.access << " " << c.refresh << " " << c.expires_in << " " << c.type;
    }
    EXPECT_TRUE(is_token_text(mixed));
    EXPECT_FALSE(is_token_text(std::string(42, 'a') + " "));
}

// The answer of a refresh (or sign-in) is only taken when the pair is valid;
// anything else ends whatever session was in place.
TEST(Refresh, FailuresEndTheSession) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
    };
    // Two codes separate the outcomes. A reply that yields no pair, be it an error, a broken
    // transfer or the wrong shape, reads as SESSION_EXPIRED; a pair that parses but breaks the
    // token rules reads as SERVICE_UNAVAILABLE. Both end the session. A reply lost after
    // connecting belongs here too, unlike a refused connection, which keeps the tokens.
    const Case cases[] = {
        {"refused", FakeLauncherApi::error(401, "UNAUTHENTICATED"), "SESSION_EXPIRED"},
        {"bare 401", Reply::text(401, ""), "SESSION_EXPIRED"},
        {"rate limit", FakeLauncherApi::error(429, "RATE_LIMIT"), "SESSION_EXPIRED"},
        {"server error", Reply::text(500, ""), "SESSION_EXPIRED"},
        {"not a pair", FakeLauncherApi::json(200, R"({"ok":true})"), "SESSION_EXPIRED"},
        {"dropped after connecting", FakeLauncherApi::drop_after(FakeLauncherApi::json(200, pair_of(kA, kR)), 5),
         "SESSION_EXPIRED"},
        {"too large", FakeLauncherApi::json_of_size(200, pair_of(kA, kR), 1'048'577), "SESSION_EXPIRED"},
        {"lifetime 0", FakeLauncherApi::json(200, pair_of(kA, kR, 0)), "SERVICE_UNAVAILABLE"},
        {"lifetime 901", FakeLauncherApi::json(200, pair_of(kA, kR, 901)), "SERVICE_UNAVAILABLE"},
        {"access of 42", FakeLauncherApi::json(200, pair_of(kA.substr(1), kR)), "SERVICE_UNAVAILABLE"},
        {"refresh of 44", FakeLauncherApi::json(200, pair_of(kA, kR + "r")), "SERVICE_UNAVAILABLE"},
        {"plus", FakeLauncherApi::json(200, pair_of(kA.substr(1) + "+", kR)), "SERVICE_UNAVAILABLE"},
        {"slash", FakeLauncherApi::json(200, pair_of(kA, kR.substr(1) + "/")), "SERVICE_UNAVAILABLE"},
        {"equals", FakeLauncherApi::json(200, pair_of(kA.substr(1) + "=", kR)), "SERVICE_UNAVAILABLE"},
        {"lower-case type", FakeLauncherApi::json(200, pair_of(kA, kR, 900, "bearer")), "SERVICE_UNAVAILABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        w.sign_in(true);
        // Without a stored token here, the later check for an empty store would pass for no
        // reason.
        ASSERT_TRUE(w.store->stored().has_value());
        w.server.on("POST", "refresh", c.reply);
        // 885 s into a 900 s lifetime leaves 15 s, which makes the next authorised call refresh
        // first. So me reports the failure of the refresh, and GET me is not sent.
        w.clock.advance(885s);
        EXPECT_EQ(code_of(w.session->me()), c.expected);
        EXPECT_EQ(w.count("GET", "me"), 0u);
        EXPECT_FALSE(w.store->stored().has_value());
        EXPECT_EQ(w.expired_count(), 1);
        // Ended: nothing more is sent, and the player is not told twice.
        EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
        EXPECT_EQ(w.count("POST", "refresh"), 1u);
        EXPECT_EQ(w.expired_count(), 1);
    }
}

TEST(Refresh, AccessTokenLifetime) {
    struct Case {
        std::uint64_t expires_in;
        std::chrono::seconds after;
        bool refreshed;
    };
    // The token is replaced once 15 s or less remain: 900 - 884 = 16 keeps it, 900 - 885 = 15
    // replaces it. A lifetime of 15 s or shorter is due at once, yet the call still makes one
    // refresh and no more.
    const Case cases[] = {
        {900, 884s, false}, {900, 885s, true}, {16, 0s, false}, {16, 1s, true},
        {15, 0s, true},     {10, 0s, true},    {1, 0s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.expires_in) + " s, after " + std::to_string(c.after.count()) + " s");
        FakeSessionApi::Account account;
        account.expires_in = c.expires_in;
        SessionWorld w(account);
        w.sign_in();
        w.clock.advance(c.after);
        ASSERT_TRUE(w.session->me());
        EXPECT_EQ(w.count("POST", "refresh"), c.refreshed ? 1u : 0u);
        // The request went out with the token that was live at that moment.
        EXPECT_EQ(w.server.requests("GET", "me").at(0).header("Authorization"), "Bearer " + w.server.access_token());
    }
}

TEST(Refresh, LifetimeCountsFromTheRequest) {
    // The clock moves while the sign-in answer is on its way: the token's
    // lifetime started when the request was sent.
    SessionWorld w;
    runtime::FakeMonotonicClock& clock = w.clock;
    // The handler runs while login waits for its answer, so 100 s have passed before the session
    // sees the pair.
    w.server.on("POST", "login", test::Handler([&clock](const test::RecordedRequest&) {
                    clock.advance(100s);
                    return FakeLauncherApi::json(200, pair_of(kA, kR));
                }));
    w.server.on("GET", "me", FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe)));
    w.server.on("POST", "refresh", FakeLauncherApi::json(200, pair_of(kA, kR)));
    ASSERT_TRUE(w.session->login("ana@example.com", models::SecretText("pw"), false));
    // 100 + 784 = 884 s since the request leave 16 s, so nothing is refreshed; one second more
    // reaches 885 and triggers it. Counted from the answer, the refresh would come 100 s later and
    // the last check would fail.
    w.clock.advance(784s);
    ASSERT_TRUE(w.session->me());
    EXPECT_EQ(w.count("POST", "refresh"), 0u);
    w.clock.advance(1s);
    ASSERT_TRUE(w.session->me());
    EXPECT_EQ(w.count("POST", "refresh"), 1u);
}

TEST(Refresh, RememberedSessionsStoreEachNewRefreshToken) {
    for (bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        SessionWorld w;
        w.sign_in(remember);
        const int saves = w.store->save_calls();
        const int removes = w.store->remove_calls();
        w.clock.advance(885s);
        ASSERT_TRUE(w.session->me());
        const auto sent = w.server.requests("POST", "refresh");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].header("Authorization").has_value());
        EXPECT_EQ(w.server.revoked().size(), 0u);
        if (remember) {
            // One save replaces the old token. The unchanged remove count below shows that the
            // store is not emptied first.
            EXPECT_EQ(w.store->save_calls(), saves + 1);
            EXPECT_EQ(w.store->stored()->view(), w.server.refresh_token());
        } else {
            EXPECT_EQ(w.store->save_calls(), saves);
            EXPECT_FALSE(w.store->stored().has_value());
        }
        EXPECT_EQ(w.store->remove_calls(), removes);
    }
}

TEST_F(SessionTest, RefreshBodyCarriesTheRefreshToken) {
    sign_in();
    // Read before the refresh, because the fake hands out a new refresh token then and would
    // report that one afterwards.
    const std::string refresh = server.refresh_token();
    clock.advance(885s);
    ASSERT_TRUE(session->accounts());
    EXPECT_EQ(server.requests("POST", "refresh").at(0).body, R"({"refreshToken":")" + refresh + "\"}");
}

TEST_F(SessionTest, TwoStaleCallsShareOneRefresh) {
    sign_in();
    clock.advance(885s);
    // Holding back the refresh answer keeps the first thread inside the session lock until the
    // second is queued behind it.
    auto gate = std::make_shared<test::Gate>();
    const std::string fresh = FakeSessionApi::token('n');
    server.on("POST", "refresh", FakeLauncherApi::stall(FakeLauncherApi::json(200, pair_of(fresh, kR)), gate));
    server.on("GET", "me", FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe)));

    const std::size_t before = server.request_count();
    // Both start as failures, so a call that delivers no result cannot pass the checks below.
    Result<models::Me> first = models::fail(Code::VALIDATION);
    Result<models::Me> second = models::fail(Code::VALIDATION);
    std::thread a([&] { first = session->me(); });
    ASSERT_TRUE(server.wait_for_requests(before + 1));  // the refresh is in flight, under the lock
    std::thread b([&] { second = session->me(); });
    while (session->lock_waiters() < 1) std::this_thread::yield();
    // Opened only once lock_waiters shows the second call queued. Opened earlier, that call might
    // start after the refresh, and the test would pass without any contention.
    gate->open();
    a.join();
    b.join();

    EXPECT_TRUE(first) << code_of(first);
    EXPECT_TRUE(second) << code_of(second);
    // The second caller judges the token again once it has the lock: it finds the fresh one and
    // skips its own refresh. Relying on what held before the wait would send a second refresh.
    EXPECT_EQ(count("POST", "refresh"), 1u);
    const auto mes = server.requests("GET", "me");
    ASSERT_EQ(mes.size(), 2u);
    for (const auto& r : mes) EXPECT_EQ(r.header("Authorization"), "Bearer " + fresh);
}

// A server that cannot be reached is not a refused session: the tokens stay
// for the next try and the player is told once.
TEST(Refresh, OfflineKeepsTheTokensAndTellsOnce) {
    SwitchedWorld w;
    test::TcpSwitch& line = w.line;
    w.sign_in(true);
    const std::string refresh = w.server.refresh_token();

    w.clock.advance(885s);
    line.refuse();
    auto offline = w.session->me();
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().code, Code::OFFLINE);
    EXPECT_TRUE(offline.error().offline);
    EXPECT_EQ(w.expired_count(), 1);
    // The token is still due, so accounts tries to refresh and is refused as well, but the notice
    // for this outage has already gone out.
    EXPECT_EQ(code_of(w.session->accounts()), "OFFLINE");
    EXPECT_EQ(w.expired_count(), 1);
    EXPECT_EQ(w.store->stored()->view(), refresh);

    line.reopen();
    // The clock has not moved, so this call begins with the refresh. Refused connections never
    // reached the fake, which makes this the first refresh it records.
    ASSERT_TRUE(w.session->me());
    // The kept refresh token was the one sent (the fake refuses any other).
    EXPECT_EQ(w.server.requests("POST", "refresh").at(0).body, R"({"refreshToken":")" + refresh + "\"}");
    EXPECT_EQ(w.expired_count(), 1);

    // The successful refresh re-armed the callback.
    w.clock.advance(885s);
    line.refuse();
    EXPECT_EQ(code_of(w.session->me()), "OFFLINE");
    EXPECT_EQ(w.expired_count(), 2);
}

TEST(AuthorisedRequests, SessionExpiredAnswersEndTheSession) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        Reply reply;
    };
    // Either sign is enough: status 401 with whatever code, as the RATE_LIMIT row shows, or the
    // code UNAUTHENTICATED under another status such as 403.
    const Case cases[] = {
        {"me, 401", "GET", "me", Reply::text(401, "")},
        {"me, UNAUTHENTICATED", "GET", "me", FakeLauncherApi::error(403, "UNAUTHENTICATED")},
        {"accounts, 401", "GET", "accounts", FakeLauncherApi::error(401, "RATE_LIMIT")},
        {"play, 401", "POST", "play", Reply::text(401, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        w.sign_in(true);
        w.server.on(c.method, c.path, c.reply);
        const std::string path = c.path;
        const std::string outcome = path == "me"         ? code_of(w.session->ensure_session())
                                    : path == "accounts" ? code_of(w.session->accounts())
                                                         : code_of(w.session->request_play_ticket("acc-1"));
        EXPECT_EQ(outcome, "SESSION_EXPIRED");
        EXPECT_FALSE(w.store->stored().has_value());
        EXPECT_EQ(w.expired_count(), 1);
        // Counting requests of every kind shows that the ended session neither repeats the call
        // nor tries a refresh.
        const std::size_t sent = w.server.request_count();
        EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
        EXPECT_EQ(w.server.request_count(), sent);
        EXPECT_EQ(w.expired_count(), 1);
    }
}

TEST(AuthorisedRequests, OtherFailuresLeaveTheSessionAlone) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
    };
    // A code from the server passes through, a 500 without one or a body of the wrong shape
    // becomes SERVICE_UNAVAILABLE, and a broken transfer becomes OFFLINE. The same 429 or 500 in
    // answer to a refresh would end the session; here the tokens stay in use.
    const Case cases[] = {
        {"rate limit", FakeLauncherApi::error(429, "RATE_LIMIT"), "RATE_LIMIT"},
        {"forbidden", FakeLauncherApi::error(403, "FORBIDDEN"), "FORBIDDEN"},
        {"server error", Reply::text(500, ""), "SERVICE_UNAVAILABLE"},
        {"not the record", FakeLauncherApi::json(200, "[]"), "SERVICE_UNAVAILABLE"},
        {"dropped", FakeLauncherApi::drop_after(FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe)), 3),
         "OFFLINE"},
        {"maintenance", FakeLauncherApi::error(503, "MAINTENANCE"), "MAINTENANCE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        w.sign_in(true);
        const auto stored = w.store->stored();
        w.server.on("GET", "accounts", c.reply);
        EXPECT_EQ(code_of(w.session->accounts()), c.expected);
        EXPECT_TRUE(w.session->me());
        EXPECT_EQ(w.store->stored(), stored);
        EXPECT_EQ(w.expired_count(), 0);
    }
}

TEST_F(SessionTest, WithoutTokensNothingIsSent) {
    EXPECT_EQ(code_of(session->me()), "SESSION_EXPIRED");
    EXPECT_EQ(code_of(session->ensure_session()), "SESSION_EXPIRED");
    EXPECT_EQ(code_of(session->accounts()), "SESSION_EXPIRED");
    EXPECT_EQ(code_of(session->request_play_ticket("acc-1")), "SESSION_EXPIRED");
    EXPECT_EQ(code_of(session->authorised_get("clients/x")), "SESSION_EXPIRED");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(expired_count(), 0);
    // The counts cannot cancel out, so a sum of zero means that the store was left alone, even
    // while the session was being built.
    EXPECT_EQ(store->load_calls() + store->save_calls() + store->remove_calls(), 0);
}

TEST_F(SessionTest, ProfileAndAccountsAreRead) {
    sign_in();
    auto me = session->me();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->email, "ana@example.com");
    EXPECT_EQ(me->coins, "12.50");
    auto accounts = session->accounts();
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->accounts.size(), 1u);
    EXPECT_EQ(accounts->accounts[0].login, "ana1");
    EXPECT_TRUE(session->ensure_session());
    // One from me and one from ensure_session, which asks the server again and does not reuse the
    // profile already read.
    EXPECT_EQ(count("GET", "me"), 2u);
    for (const auto& r : server.requests()) {
        if (r.path == FakeLauncherApi::path("me") || r.path == FakeLauncherApi::path("accounts")) {
            EXPECT_TRUE(r.body.empty());
        }
    }
}

TEST_F(SessionTest, ServerStatusTakesNoLock) {
    sign_in();
    clock.advance(885s);
    auto gate = std::make_shared<test::Gate>();
    server.on("POST", "refresh", FakeLauncherApi::stall(FakeLauncherApi::json(200, pair_of(kA, kR)), gate));
    const std::size_t before = server.request_count();
    std::thread holder([&] { (void)session->accounts(); });
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    // The refresh holds the lock until the gate opens.
    auto status = session->server_status();
    // The status call had to return with the gate shut; needing the lock, it would wait for a gate
    // that only this thread opens. The join comes before the assertion because leaving the test
    // with a joinable thread would terminate the program.
    gate->open();
    holder.join();
    ASSERT_TRUE(status) << code_of(status);
    EXPECT_TRUE(status->online);
    EXPECT_FALSE(server.requests("GET", "status").at(0).header("Authorization").has_value());
}

}  // namespace
}  // namespace marlin::session::testing
