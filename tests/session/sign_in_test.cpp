// Sign-in and second factor against the fake launcher API: the bytes sent,
// the input rules, the challenge's life and how failures are reported.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/session/session_fixture.hpp"

namespace marlin::session::testing {
namespace {

using namespace std::chrono_literals;

// Drives login and login_2fa against the fake API and checks the bytes they send, the input they
// turn away and the state they leave behind. A sign-in checks its input, then deletes the
// remembered credential, and only then contacts the server; the answer is a token pair or a
// challenge that login_2fa must complete in under 300 seconds. The tables match inputs or scripted
// replies with the expected code, then probe the session through me, a further login_2fa, the
// credential store and the count of expiry notices.
FakeSessionApi::Account two_factor_account() {
    FakeSessionApi::Account account;
    account.two_factor = true;
    return account;
}

TEST_F(SessionTest, SignInWithoutSecondFactorSendsTheExactBody) {
    auto outcome = session->login("ana@example.com", models::SecretText("contraseña"), false);
    ASSERT_TRUE(outcome) << outcome.error().code;
    EXPECT_FALSE(outcome->twoFactorRequired);

    const auto sent = server.requests("POST", "login");
    ASSERT_EQ(sent.size(), 1u);
    // The quotation marks in the device name must arrive escaped, while the ñ goes out as plain
    // UTF-8. Comparing the whole text also fixes the order of the fields.
    EXPECT_EQ(sent[0].body, R"({"email":"ana@example.com","password":"contraseña","deviceName":"Equipo de \"Ana\""})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
    // A sign-in always forgets a remembered session first; without
    // "remember" nothing new is stored.
    EXPECT_EQ(store->remove_calls(), 1);
    EXPECT_EQ(store->save_calls(), 0);

    ASSERT_TRUE(session->me());
    EXPECT_EQ(server.requests("GET", "me").at(0).header("Authorization"), "Bearer " + server.access_token());
}

TEST(SignIn, SignInAnswersInArrayFormAreTokenPairs) {
    SessionWorld w;
    // The values stand without names in the order access token, refresh token, lifetime, type.
    // That me later sends the first element as its bearer token shows they were read in that
    // order.
    w.server.on("POST", "login",
                FakeLauncherApi::json(200, "[\"" + FakeSessionApi::token('a') + "\",\"" + FakeSessionApi::token('r') +
                                               "\",900,\"Bearer\"]"));
    auto outcome = w.session->login("ana@example.com", models::SecretText("x"), false);
    ASSERT_TRUE(outcome) << outcome.error().code;
    EXPECT_FALSE(outcome->twoFactorRequired);
    w.server.on("GET", "me", FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe)));
    ASSERT_TRUE(w.session->me());
    EXPECT_EQ(w.server.requests("GET", "me").at(0).header("Authorization"), "Bearer " + FakeSessionApi::token('a'));
}

TEST(SignIn, SecondFactorCompletesWithCodeOrRecoveryCode) {
    struct Case {
        const char* name;
        std::optional<models::SecretText> code;
        std::optional<models::SecretText> recovery;
        const char* key;
        const char* value;
        bool remember;
    };
    const Case cases[] = {
        {"code", secret("123456"), std::nullopt, "code", "123456", true},
        {"recovery code", std::nullopt, secret("0a1b-2c3d-4e5f-6a7b-8c9d"), "recoveryCode", "0a1b-2c3d-4e5f-6a7b-8c9d",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w(two_factor_account());
        auto first = w.session->login("ana@example.com", models::SecretText("contraseña"), c.remember);
        ASSERT_TRUE(first) << first.error().code;
        EXPECT_TRUE(first->twoFactorRequired);
        // Awaiting the second factor is not being signed in.
        EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
        EXPECT_EQ(w.count("GET", "me"), 0u);

        const std::string challenge = w.server.challenge_id();
        auto done = w.session->login_2fa(c.code, c.recovery);
        ASSERT_TRUE(done) << done.error().code;
        EXPECT_FALSE(done->twoFactorRequired);
        const auto sent = w.server.requests("POST", "login/2fa");
        ASSERT_EQ(sent.size(), 1u);
        // Only the factor that was given is named; the other is left out, not sent as null. The
        // first row ends in "code":"123456", and the recovery code keeps its dashes.
        EXPECT_EQ(sent[0].body,
                  std::string(R"({"challengeId":")") + challenge + R"(",")" + c.key + R"(":")" + c.value + R"("})");
        EXPECT_FALSE(sent[0].header("Authorization").has_value());

        // The completion keeps the sign-in's choice to be remembered.
        if (c.remember) {
            ASSERT_TRUE(w.store->stored().has_value());
            EXPECT_EQ(w.store->stored()->view(), w.server.refresh_token());
        } else {
            EXPECT_EQ(w.store->save_calls(), 0);
        }
        EXPECT_TRUE(w.session->me());
        // The challenge is used up.
        EXPECT_EQ(code_of(w.session->login_2fa(secret("123456"), std::nullopt)), "SESSION_EXPIRED");
    }
}

TEST(SignIn, InputRulesAreCheckedBeforeAnyRequest) {
    struct Case {
        std::string email;
        std::string password;
        bool sent;
    };
    // 240 + 1 + 13 = 254 characters, the longest address accepted; one more b makes 255 and is
    // refused.
    const std::string at_254 = std::string(240, 'a') + "@" + std::string(13, 'b');
    std::string clef_128;
    for (int i = 0; i < 128; ++i) clef_128 += "\xF0\x9D\x84\x9E";  // U+1D11E, four bytes
    // The password limit is 128 code points, not bytes: 128 clefs are 512 bytes, or 256 UTF-16
    // units, and still pass, while a 129th is refused. Invalid UTF-8 is turned away, be it the
    // byte FF or a lead byte with nothing after it. The address needs an @ but no text around it,
    // so a lone @ is left to the server.
    const Case cases[] = {
        {at_254, "pw", true},
        {at_254 + "b", "pw", false},
        {"@", "pw", true},
        {"", "pw", false},
        {"ana.example.com", "pw", false},
        {" Ana@Example.COM ", "pw", true},  // taken unchanged
        {"ana@example.com", "", false},
        {"ana@example.com", clef_128, true},
        {"ana@example.com", clef_128 + "\xF0\x9D\x84\x9E", false},
        {"ana@example.com", std::string(128, 'p'), true},
        {"ana@example.com", std::string(129, 'p'), false},
        {"ana@ex\xff", "pw", false},
        {"ana@example.com", "p\xc3", false},
    };
    // One world serves the whole table, so the request counts add up from row to row.
    SessionWorld w;
    std::size_t expected_requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email + " / " + std::to_string(c.password.size()) + " bytes");
        // A refused row must not change this count: the input is checked before the remembered
        // session is deleted, so a mistyped address does not cost the player that session.
        const int removes = w.store->remove_calls();
        auto outcome = w.session->login(c.email, models::SecretText(c.password), false);
        if (c.sent) {
            ++expected_requests;
            // The server's refusal proves that the input passed the local rules and was sent.
            EXPECT_EQ(code_of(outcome), "INVALID_CREDENTIALS");
            const auto sent = w.server.requests("POST", "login");
            ASSERT_EQ(sent.size(), expected_requests);
            // The quotes around the address make the search exact, so trimmed blanks would be
            // noticed, and so would a changed case.
            EXPECT_NE(sent.back().body.find("\"email\":\"" + c.email + "\""), std::string::npos);
        } else {
            EXPECT_EQ(code_of(outcome), "VALIDATION");
            EXPECT_EQ(w.count("POST", "login"), expected_requests);
            EXPECT_EQ(w.store->remove_calls(), removes);
        }
    }
}

TEST_F(SessionTest, RefusedInputLeavesAnActiveSessionAlone) {
    sign_in(true);
    const auto stored = store->stored();
    EXPECT_EQ(code_of(session->login("no-at-sign", models::SecretText("pw"), false)), "VALIDATION");
    EXPECT_TRUE(session->me());
    EXPECT_EQ(store->stored(), stored);
}

TEST(SignIn, SecondFactorInputRules) {
    struct Case {
        const char* name;
        std::optional<models::SecretText> code;
        std::optional<models::SecretText> recovery;
        // "VALIDATION" before any request, or the server's verdict on a
        // well-formed but wrong code.
        const char* expected;
    };
    // Exactly one factor may be given. A code is six ASCII digits; a recovery code has 20 to 32
    // characters, each a hex digit of either case or a dash, so even 32 dashes go to the server.
    // The three non-ASCII digits take two bytes each, six in all, and would get past a check of
    // the byte length alone.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, "VALIDATION"},
        {"both", secret("123456"), secret("0a1b-2c3d-4e5f-6a7b-8c9d"), "VALIDATION"},
        {"code with a letter", secret("12345a"), std::nullopt, "VALIDATION"},
        {"code of seven digits", secret("1234567"), std::nullopt, "VALIDATION"},
        {"code of five digits", secret("12345"), std::nullopt, "VALIDATION"},
        {"empty code", secret(""), std::nullopt, "VALIDATION"},
        {"non-ASCII digits", secret("\xd9\xa1\xd9\xa2\xd9\xa3"), std::nullopt, "VALIDATION"},
        {"empty recovery code", std::nullopt, secret(""), "VALIDATION"},
        {"recovery code of 19", std::nullopt, secret(std::string(19, 'a')), "VALIDATION"},
        {"recovery code of 33", std::nullopt, secret(std::string(33, 'a')), "VALIDATION"},
        {"recovery code with g", std::nullopt, secret("0a1b-2c3d-4e5f-6a7b-8c9g"), "VALIDATION"},
        {"recovery code with a blank", std::nullopt, secret("0a1b-2c3d 4e5f-6a7b-8c9d"), "VALIDATION"},
        {"wrong code", secret("000000"), std::nullopt, "FACTOR_INVALID"},
        {"recovery code of 20", std::nullopt, secret("ABCDEF0123456789abcd"), "FACTOR_INVALID"},
        {"recovery code of 32", std::nullopt, secret(std::string(32, '-')), "FACTOR_INVALID"},
    };
    // A single challenge serves all rows, which works because neither refused input nor
    // FACTOR_INVALID uses it up.
    SessionWorld w(two_factor_account());
    ASSERT_TRUE(w.session->login("ana@example.com", models::SecretText("contraseña"), false));
    std::size_t expected_requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code_of(w.session->login_2fa(c.code, c.recovery)), c.expected);
        if (std::string_view(c.expected) != "VALIDATION") ++expected_requests;
        EXPECT_EQ(w.count("POST", "login/2fa"), expected_requests);
    }
    // The challenge survived every one of them.
    EXPECT_TRUE(w.session->login_2fa(secret("123456"), std::nullopt));
    EXPECT_EQ(w.expired_count(), 0);
}

TEST(SignIn, SignInFailuresAreRewrittenAndLeaveThePlayerSignedOut) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
    };
    const std::string valid_id = FakeSessionApi::token('c');
    // At the sign-in a 401 without a code, or the code UNAUTHENTICATED, means wrong credentials,
    // where an authorised call would report SESSION_EXPIRED. Other codes pass through, even under
    // 401, as FACTOR_INVALID does. A 200 whose body is neither a pair nor a sound challenge
    // becomes SERVICE_UNAVAILABLE: the flag must be a real boolean and the id 43 token characters,
    // so 42, 44 and an = are refused.
    const Case cases[] = {
        {"wrong password", FakeLauncherApi::error(401, "INVALID_CREDENTIALS"), "INVALID_CREDENTIALS"},
        {"bare 401", Reply::text(401, ""), "INVALID_CREDENTIALS"},
        {"UNAUTHENTICATED", FakeLauncherApi::error(403, "UNAUTHENTICATED"), "INVALID_CREDENTIALS"},
        {"FACTOR_INVALID", FakeLauncherApi::error(401, "FACTOR_INVALID"), "FACTOR_INVALID"},
        {"rate limit", FakeLauncherApi::error(429, "RATE_LIMIT"), "RATE_LIMIT"},
        {"password change", FakeLauncherApi::error(403, "PASSWORD_CHANGE_REQUIRED"), "PASSWORD_CHANGE_REQUIRED"},
        {"server error", Reply::text(500, "<html>oops</html>", "text/html"), "SERVICE_UNAVAILABLE"},
        {"dropped", FakeLauncherApi::drop_after(FakeLauncherApi::json(200, "{}"), 0), "OFFLINE"},
        {"not JSON", FakeLauncherApi::json(200, "tokens!"), "SERVICE_UNAVAILABLE"},
        {"a string", FakeLauncherApi::json(200, "\"token\""), "SERVICE_UNAVAILABLE"},
        {"short array", FakeLauncherApi::json(200, "[1,2]"), "SERVICE_UNAVAILABLE"},
        {"challenge id of 42", FakeLauncherApi::json(200, FakeSessionApi::challenge_json(valid_id.substr(1))),
         "SERVICE_UNAVAILABLE"},
        {"challenge id of 44", FakeLauncherApi::json(200, FakeSessionApi::challenge_json(valid_id + "c")),
         "SERVICE_UNAVAILABLE"},
        {"challenge id with =", FakeLauncherApi::json(200, FakeSessionApi::challenge_json(valid_id.substr(1) + "=")),
         "SERVICE_UNAVAILABLE"},
        {"challenge without id", FakeLauncherApi::json(200, R"({"twoFactorRequired":true})"), "SERVICE_UNAVAILABLE"},
        {"challenge id a number", FakeLauncherApi::json(200, R"({"twoFactorRequired":true,"challengeId":7})"),
         "SERVICE_UNAVAILABLE"},
        {"flag as text",
         FakeLauncherApi::json(200, R"({"twoFactorRequired":"true","challengeId":")" + valid_id + "\"}"),
         "SERVICE_UNAVAILABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        // A remembered session comes first, so that the failed sign-in has tokens and a stored
        // credential to clear.
        w.sign_in(true);
        w.server.on("POST", "login", c.reply);
        EXPECT_EQ(code_of(w.session->login("ana@example.com", models::SecretText("pw"), true)), c.expected);
        // Signed out, without a challenge, the remembered session gone; the
        // old tokens were dropped, not revoked.
        EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
        EXPECT_EQ(w.count("GET", "me"), 0u);
        EXPECT_EQ(code_of(w.session->login_2fa(secret("123456"), std::nullopt)), "SESSION_EXPIRED");
        EXPECT_FALSE(w.store->stored().has_value());
        EXPECT_EQ(w.count("POST", "logout"), 0u);
        // login reports the failure in its own answer, so no expiry notice goes with it.
        EXPECT_EQ(w.expired_count(), 0);
    }
}

TEST(SignIn, SecondFactorFailures) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
        bool challenge_kept;
        // Expiry notices: only a challenge the server gave up on sends one;
        // a pair the sign-in cannot use is told by its own answer.
        int notices;
    };
    // The challenge outlives answers that leave room for another try, such as a wrong code, a rate
    // limit or a broken transfer. A refusal of the credentials ends it with a notice. Two unusable
    // 200 answers differ: {} is no pair and keeps the challenge, while a complete pair with
    // lifetime 0 spends it without a notice.
    const Case cases[] = {
        {"wrong code", FakeLauncherApi::error(401, "FACTOR_INVALID"), "FACTOR_INVALID", true, 0},
        {"rate limit", FakeLauncherApi::error(429, "RATE_LIMIT"), "RATE_LIMIT", true, 0},
        {"server error", Reply::text(500, ""), "SERVICE_UNAVAILABLE", true, 0},
        {"not a token pair", FakeLauncherApi::json(200, "{}"), "SERVICE_UNAVAILABLE", true, 0},
        {"dropped", FakeLauncherApi::drop_after(FakeLauncherApi::json(200, "{}"), 0), "OFFLINE", true, 0},
        {"refused", FakeLauncherApi::error(401, "INVALID_CREDENTIALS"), "INVALID_CREDENTIALS", false, 1},
        {"bare 401", Reply::text(401, ""), "INVALID_CREDENTIALS", false, 1},
        {"UNAUTHENTICATED", FakeLauncherApi::error(403, "UNAUTHENTICATED"), "INVALID_CREDENTIALS", false, 1},
        {"invalid pair",
         FakeLauncherApi::json(200,
                               FakeSessionApi::pair_json(FakeSessionApi::token('a'), FakeSessionApi::token('r'), 0)),
         "SERVICE_UNAVAILABLE", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w(two_factor_account());
        ASSERT_TRUE(w.session->login("ana@example.com", models::SecretText("contraseña"), false));
        // The scripted reply would answer the second attempt too, so the request count is what
        // tells whether that attempt went out.
        w.server.on("POST", "login/2fa", c.reply);
        EXPECT_EQ(code_of(w.session->login_2fa(secret("123456"), std::nullopt)), c.expected);
        EXPECT_EQ(w.expired_count(), c.notices);
        auto again = w.session->login_2fa(secret("123456"), std::nullopt);
        if (c.challenge_kept) {
            EXPECT_EQ(w.count("POST", "login/2fa"), 2u);
        } else {
            // Without a challenge the session answers by itself: the request count stays at one
            // and no further notice follows.
            EXPECT_EQ(code_of(again), "SESSION_EXPIRED");
            EXPECT_EQ(w.count("POST", "login/2fa"), 1u);
            EXPECT_EQ(w.expired_count(), c.notices);
        }
    }
}

TEST(SignIn, ChallengeLivesThreeHundredSecondsFromTheAnswer) {
    SessionWorld w(two_factor_account());
    ASSERT_TRUE(w.session->login("ana@example.com", models::SecretText("contraseña"), false));
    w.clock.advance(299s);
    // A wrong code makes a good probe: FACTOR_INVALID shows that the request reached the server,
    // and it leaves the challenge in place. At 299 s the challenge is alive; at 299 + 1 = 300 s it
    // is dead, and even the right code is refused.
    EXPECT_EQ(code_of(w.session->login_2fa(secret("000000"), std::nullopt)), "FACTOR_INVALID");
    w.clock.advance(1s);
    EXPECT_EQ(code_of(w.session->login_2fa(secret("123456"), std::nullopt)), "SESSION_EXPIRED");
    // Even malformed input gets the same answer once the challenge is dead.
    EXPECT_EQ(code_of(w.session->login_2fa(std::nullopt, std::nullopt)), "SESSION_EXPIRED");
    // Only the probe at 299 s was sent. The two later calls were answered locally, and a challenge
    // that ran out sends no expiry notice.
    EXPECT_EQ(w.count("POST", "login/2fa"), 1u);
    EXPECT_EQ(w.expired_count(), 0);

    // A new sign-in brings a new challenge.
    ASSERT_TRUE(w.session->login("ana@example.com", models::SecretText("contraseña"), false));
    EXPECT_TRUE(w.session->login_2fa(secret("123456"), std::nullopt));
}

TEST_F(SessionTest, SignInStopsWhenTheRememberedSessionCannotBeDeleted) {
    sign_in(true);
    store->fail_remove();
    EXPECT_EQ(code_of(session->login("ana@example.com", models::SecretText("contraseña"), false)),
              "CREDENTIAL_STORAGE");
    // The one request is that of sign_in. The delete comes before the new request and its failure
    // stops the rest, so the current tokens stay and me still works. Going on would leave the old
    // credential stored beside a newer session.
    EXPECT_EQ(count("POST", "login"), 1u);
    store->fail_remove(false);
    EXPECT_TRUE(session->me());
}

// The sign-in's answer is what the player reads: an expiry notice besides
// it would send the page to the sign-in view with the expiry text instead.
TEST(SignIn, TokenThatCannotBeRememberedRevokesItEndsTheSessionAndSendsNoNotice) {
    for (const bool two_factor : {false, true}) {
        SCOPED_TRACE(two_factor ? "at the second factor" : "at the sign-in");
        FakeSessionApi::Account account;
        account.two_factor = two_factor;
        SessionWorld w(account);
        // Only saving fails. The delete at the start of a sign-in still works, so the error below
        // comes from storing the new token.
        w.store->fail_save();
        auto signed_in = w.session->login("ana@example.com", models::SecretText("contraseña"), true);
        // With a second factor, login has no token to store yet and succeeds; the failure appears
        // at login_2fa, whose answer replaces the first one.
        if (two_factor) {
            ASSERT_TRUE(signed_in);
            ASSERT_TRUE(signed_in->twoFactorRequired);
            signed_in = w.session->login_2fa(secret("123456"), std::nullopt);
        }
        EXPECT_EQ(code_of(signed_in), "CREDENTIAL_STORAGE");
        // The fake numbers its tokens; this is the one the sign-in was given.
        std::string issued = "refresh_1";
        issued.resize(43, 'R');
        // One pair is issued and taken back at once: the session posts its refresh token to
        // logout, so a token that could not be stored is not left usable on the server.
        EXPECT_EQ(w.server.pairs_issued(), 1);
        EXPECT_EQ(w.server.revoked(), std::vector<std::string>{issued});
        EXPECT_EQ(w.server.requests("POST", "logout").at(0).body, R"({"refreshToken":")" + issued + "\"}");
        EXPECT_EQ(w.expired_count(), 0);
        // Signed out, and the challenge is spent.
        EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
        EXPECT_EQ(code_of(w.session->login_2fa(secret("123456"), std::nullopt)), "SESSION_EXPIRED");
        EXPECT_EQ(w.count("GET", "me"), 0u);
        EXPECT_EQ(w.expired_count(), 0);
        // A sign-in without remember still works with the same store.
        w.sign_in(false);
        EXPECT_TRUE(w.session->me());
    }
}

// A remembered session in use that cannot keep its rotated token ends, and
// only the notice can tell the player.
TEST_F(SessionTest, RefreshWhoseTokenCannotBeRememberedEndsTheSessionWithANotice) {
    // This sign-in has to save its token before saving is made to fail; otherwise it would fail
    // itself and there would be no session to refresh.
    sign_in(true);
    store->fail_save();
    clock.advance(std::chrono::seconds(885));
    // The refresh gets its pair, but the new token cannot be stored, so me reports the storage
    // failure and is not sent, although a fresh access token had arrived.
    EXPECT_EQ(code_of(session->me()), "CREDENTIAL_STORAGE");
    EXPECT_EQ(count("GET", "me"), 0u);
    EXPECT_EQ(server.revoked().size(), 1u);
    EXPECT_EQ(expired_count(), 1);
    // The tokens are gone, so the storage error is not repeated: the session now counts as ended,
    // and the player gets no second notice.
    EXPECT_EQ(code_of(session->me()), "SESSION_EXPIRED");
    EXPECT_EQ(expired_count(), 1);
}

}  // namespace
}  // namespace marlin::session::testing
