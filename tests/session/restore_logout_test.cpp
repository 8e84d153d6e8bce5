// Bringing a remembered session back, and signing out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/session/session_fixture.hpp"

namespace marlin::session::testing {
namespace {

using namespace std::chrono_literals;

// With tokens in memory restore succeeds without reading the store, and it contacts the server
// just when the access token is due for a refresh.
TEST(Restore, FromWhatIsInMemory) {
    struct Case {
        const char* name;
        std::chrono::seconds after;
        std::size_t refreshes;
    };
    // One second separates the cases: at 884 s the token is still used as it is, at 885 s it is
    // refreshed first.
    const Case cases[] = {
        {"live access token", 884s, 0},
        {"expired access token", 885s, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        w.sign_in();
        // Both baselines are taken after the sign-in, so its own traffic and store calls are not
        // counted.
        const int loads = w.store->load_calls();
        w.clock.advance(c.after);
        const std::size_t sent = w.server.request_count();
        auto restored = w.session->restore();
        ASSERT_TRUE(restored) << code_of(restored);
        EXPECT_TRUE(*restored);
        EXPECT_EQ(w.server.request_count(), sent + c.refreshes);
        EXPECT_EQ(w.count("POST", "refresh"), c.refreshes);
        EXPECT_EQ(w.store->load_calls(), loads);
    }
}

// Nobody signs in here, so the stored text is all that restore has to go on.
TEST(Restore, FromTheStore) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool load_fails;
        bool remove_fails;
        // "true", "false" or an error code.
        const char* expected;
        std::size_t refreshes;
        bool still_stored;
    };
    // A well-formed token has 43 characters. The cases below drop or add one, or swap one for a
    // sign outside the accepted set while keeping the length at 43.
    const std::string token = FakeSessionApi::token('s');
    // Malformed text is deleted without asking the server, and the answer is a plain false. If the
    // deletion fails, the storage error is reported and the text stays. A well-formed token costs
    // one refresh before the server can refuse it.
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, false, "false", 0, false},
        {"store unreadable", token, true, false, "CREDENTIAL_STORAGE", 0, true},
        {"42 characters", token.substr(1), false, false, "false", 0, false},
        {"44 characters", token + "s", false, false, "false", 0, false},
        {"a plus sign", token.substr(1) + "+", false, false, "false", 0, false},
        {"an equals sign", token.substr(1) + "=", false, false, "false", 0, false},
        {"not a token, undeletable", "junk", false, true, "CREDENTIAL_STORAGE", 0, true},
        {"token the server refuses", token, false, false, "SESSION_EXPIRED", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        w.store->set_stored(c.stored ? std::optional<models::SecretText>(models::SecretText(*c.stored)) : std::nullopt);
        w.store->fail_load(c.load_fails);
        w.store->fail_remove(c.remove_fails);
        auto restored = w.session->restore();
        // Restore has three outcomes: a session, no session, and a failure. False is a success
        // that found nothing to restore, so it must not be mixed up with an error.
        const std::string got =
            restored ? (*restored ? "true" : "false") : std::string(code_text(restored.error().code));
        EXPECT_EQ(got, c.expected);
        // With no sign-in before it, the total number of requests equals the refreshes. Any other
        // call would show up here.
        EXPECT_EQ(w.server.request_count(), c.refreshes);
        EXPECT_EQ(w.store->stored().has_value(), c.still_stored);
        // Only the refused token ended a session.
        EXPECT_EQ(w.expired_count(), std::string_view(c.expected) == "SESSION_EXPIRED" ? 1 : 0);
        // Whatever the reason, the session ends up signed out.
        EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
    }
}

// The server gives out a new refresh token with each refresh, so the store has to follow.
// Otherwise the next start would present the old one.
TEST_F(SessionTest, RestoreOfAStoredTokenRefreshesAndRemembersTheNewOne) {
    sign_in(true);
    // Copied into a string, because the restore below replaces what the store holds.
    const std::string stored(store->stored()->view());
    // A new process: the same store, a session with nothing in memory.
    session = make_session(server.client());
    auto restored = session->restore();
    ASSERT_TRUE(restored) << code_of(restored);
    EXPECT_TRUE(*restored);
    const auto refreshes = server.requests("POST", "refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].body, R"({"refreshToken":")" + stored + "\"}");
    // Confirms that the token really changed. Without this, the next comparison would also pass if
    // the store had never been written.
    EXPECT_NE(server.refresh_token(), stored);
    EXPECT_EQ(store->stored()->view(), server.refresh_token());
    // The rebuilt session's empty access token was never sent.
    ASSERT_TRUE(session->me());
    EXPECT_EQ(server.requests("GET", "me").at(0).header("Authorization"), "Bearer " + server.access_token());
    EXPECT_EQ(expired_count(), 0);
}

// Failing to connect says nothing about whether the token is good, so it stays in the store,
// although the expiry notice is still given once.
TEST(Restore, OfflineKeepsTheStoredTokenForTheNextTry) {
    SwitchedWorld w;
    test::TcpSwitch& line = w.line;
    w.sign_in(true);
    // A new process: the same store, a session with nothing in memory.
    w.session = w.make_session(w.line_client());
    line.refuse();
    auto offline = w.session->restore();
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().code, Code::OFFLINE);
    EXPECT_EQ(w.expired_count(), 1);
    EXPECT_TRUE(w.store->stored().has_value());

    line.reopen();
    // The same session object tries again. The failed attempt must not have left it in a state
    // that blocks a later restore.
    auto restored = w.session->restore();
    ASSERT_TRUE(restored) << code_of(restored);
    EXPECT_TRUE(*restored);
    EXPECT_TRUE(w.session->me());
}

// The local deletion decides the result: if the store refuses it, no revocation is sent and the
// session stays as it was.
TEST(Logout, Cases) {
    struct Case {
        const char* name;
        bool signed_in;
        bool remember;
        bool remove_fails;
        const char* expected;
        std::size_t revocations;
    };
    // In the last case nobody is signed in, yet the leftover token must still be deleted. There is
    // no session to revoke, so no request is expected.
    const Case cases[] = {
        {"remembered session", true, true, false, "ok", 1},
        {"session not remembered", true, false, false, "ok", 1},
        {"store refuses the deletion", true, true, true, "CREDENTIAL_STORAGE", 0},
        {"signed out", false, false, false, "ok", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        if (c.signed_in) w.sign_in(c.remember);
        // A leftover of an earlier run, when nothing was remembered now.
        if (!c.remember) w.store->set_stored(models::SecretText(FakeSessionApi::token('o')));
        // Read before the logout, because the revocation must name the token that was current
        // until then.
        const std::string refresh = w.server.refresh_token();
        // Set after the sign-in, since a sign-in that is not remembered deletes from the store as
        // well.
        w.store->fail_remove(c.remove_fails);

        EXPECT_EQ(code_of(w.session->logout()), c.expected);
        EXPECT_EQ(w.count("POST", "logout"), c.revocations);
        if (c.revocations > 0) {
            EXPECT_EQ(w.server.requests("POST", "logout").at(0).body, R"({"refreshToken":")" + refresh + "\"}");
        }
        EXPECT_EQ(w.expired_count(), 0);
        if (c.remove_fails) {
            // Left exactly as it was: still signed in, still remembered.
            EXPECT_TRUE(w.store->stored().has_value());
            EXPECT_TRUE(w.session->me());
        } else {
            EXPECT_FALSE(w.store->stored().has_value());
            // Once signed out, me() must fail from local state alone. The equal count shows that
            // no request left without a token.
            const std::size_t sent = w.server.request_count();
            EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
            EXPECT_EQ(w.server.request_count(), sent);
        }
    }
}

// Revoking on the server is best effort: with the line cut the logout still succeeds and the store
// is still emptied. A logout that was asked for is not an expiry, so no notice is given.
TEST(Logout, OfflineStillSignsOut) {
    SwitchedWorld w;
    w.sign_in(true);
    w.line.refuse();
    EXPECT_TRUE(w.session->logout());
    EXPECT_FALSE(w.store->stored().has_value());
    EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
    EXPECT_EQ(w.expired_count(), 0);
}

// After the password step there is a challenge but no token pair yet, so the logout has nothing to
// revoke. It must still forget the challenge, or the code sent afterwards could complete a sign-in
// that was called off.
TEST(Logout, DropsAPendingChallenge) {
    FakeSessionApi::Account account;
    account.two_factor = true;
    SessionWorld w(account);
    ASSERT_TRUE(w.session->login("ana@example.com", models::SecretText("contraseña"), false));
    EXPECT_TRUE(w.session->logout());
    EXPECT_EQ(w.count("POST", "logout"), 0u);
    EXPECT_EQ(code_of(w.session->login_2fa(secret("123456"), std::nullopt)), "SESSION_EXPIRED");
}

}  // namespace
}  // namespace marlin::session::testing
