// The account and portal commands through the dispatcher, against the
// stand-in launcher API: sign-in with a second factor, the remembered
// session, signing out, and the server status with its news.
#include <gtest/gtest.h>

#include "lib/command_fixture.hpp"
#include "support/fake_session_api.hpp"

namespace marlin {
namespace {

using test::FakeLauncherApi;
using test::FakeSessionApi;
using test_support::code_of;
using test_support::resolved;

class AccountCommands : public test_support::CommandTest {
protected:
    void SetUp() override { start(server); }

    // The API's answers of this test's account; the second factor on.
    test::FakeSessionApi server{FakeSessionApi::Account{.two_factor = true}};
};

// The answer of a completed sign-in, given after the second factor and also at once for an account
// that has none.
const framework::Answer kNoSecondFactor = resolved(R"({"twoFactorRequired":false})");

TEST_F(AccountCommands, SignInWithASecondFactorThenTheProfileAndAccounts) {
    EXPECT_EQ(code_of(harness.call("get_me")), "SESSION_EXPIRED");
    EXPECT_EQ(sign_in().answer, resolved(R"({"twoFactorRequired":true})"));
    // The password step alone opens no session, so the profile is still refused.
    EXPECT_EQ(code_of(harness.call("get_me")), "SESSION_EXPIRED");
    // A code and a recovery code together are refused, but the pending sign-in survives: the next
    // call completes it with the code alone, where null counts as not given.
    EXPECT_EQ(code_of(harness.call("login_2fa", R"({"code":"123456","recoveryCode":"0a1b-2c3d-4e5f-6a7b-8c9d"})")),
              "VALIDATION");
    EXPECT_EQ(harness.call("login_2fa", R"({"code":"123456","recoveryCode":null})").answer, kNoSecondFactor);
    EXPECT_EQ(harness.call("get_me").answer, resolved(std::string(FakeSessionApi::kMe)));
    EXPECT_EQ(harness.call("get_accounts").answer, resolved(std::string(FakeSessionApi::kAccounts)));
    // Right after sign-in the session is there without a request.
    const std::size_t sent = requests();
    EXPECT_EQ(harness.call("restore_session").answer, resolved("true"));
    EXPECT_EQ(requests(), sent);
    // The two early SESSION_EXPIRED answers came before any session existed, so no expiry notice
    // may have been sent for them.
    EXPECT_EQ(events("session_expired"), 0u);
}

TEST_F(AccountCommands, AStoredTextThatIsNoTokenIsDeletedUnsent) {
    const std::string token = FakeSessionApi::token('s');
    // Five ways to miss the token form: one character short, one too many, and the right length
    // with '+', '=' or a byte outside ASCII.
    for (const std::string& stored :
         {token.substr(1), token + "s", token.substr(1) + "+", token.substr(1) + "=", token.substr(1) + "\xc3"}) {
        // Stored anew in each round, because the round before has deleted its text.
        harness.credentials->set_stored(models::SecretText(stored));
        EXPECT_EQ(harness.call("restore_session").answer, resolved("false")) << stored;
        EXPECT_FALSE(harness.credentials->stored()) << stored;
    }
    EXPECT_EQ(harness.call("restore_session").answer, resolved("false"));
    // Covers the whole test: none of the malformed texts reached the server, nor did the call with
    // nothing stored.
    EXPECT_EQ(requests(), 0u);
}

TEST_F(AccountCommands, AStoredTokenTheServerRefusesEndsInOneExpiryNotice) {
    harness.credentials->set_stored(models::SecretText(FakeSessionApi::token('s')));
    server.on("POST", "refresh", FakeLauncherApi::error(401, "UNAUTHENTICATED"));
    // The refused refresh reports the expiry and deletes the token. That is why the second restore
    // answers a plain false, having nothing left to try.
    EXPECT_EQ(code_of(harness.call("restore_session")), "SESSION_EXPIRED");
    EXPECT_EQ(requests("POST", "refresh"), 1u);
    EXPECT_FALSE(harness.credentials->stored());
    EXPECT_EQ(harness.call("restore_session").answer, resolved("false"));
    EXPECT_EQ(code_of(harness.call("get_me")), "SESSION_EXPIRED");
    // Exactly one notice, although get_me has answered SESSION_EXPIRED once more since.
    EXPECT_EQ(harness.app.payloads("session_expired"), std::vector<std::string>{"null"});
}

TEST_F(AccountCommands, ARememberedTokenIsRefreshedAndReplaced) {
    harness.credentials->set_stored(models::SecretText(FakeSessionApi::token('s')));
    server.on(
        "POST", "refresh",
        FakeLauncherApi::json(200, FakeSessionApi::pair_json(FakeSessionApi::token('a'), FakeSessionApi::token('r'))));
    EXPECT_EQ(harness.call("restore_session").answer, resolved("true"));
    ASSERT_TRUE(harness.credentials->stored());
    // The stored 's' was used up by the refresh; what must be kept for next time is the second
    // token of the new pair, 'r', and not 'a'.
    EXPECT_EQ(harness.credentials->stored()->view(), FakeSessionApi::token('r'));
}

TEST_F(AccountCommands, ASignOutThatCannotDeleteTheCredentialKeepsTheSession) {
    // Replaces the fixture's account by one without a second factor, so that a single call
    // completes the sign-in.
    server.set_account(FakeSessionApi::Account{});
    ASSERT_EQ(sign_in(true).answer, kNoSecondFactor);
    harness.credentials->fail_remove();
    EXPECT_EQ(code_of(harness.call("logout")), "CREDENTIAL_STORAGE");
    // The credential is deleted before the server is told. When that fails nothing has been sent,
    // so the session still works and the sign-out can be repeated.
    EXPECT_EQ(requests("POST", "logout"), 0u);
    EXPECT_EQ(harness.call("get_me").answer, resolved(std::string(FakeSessionApi::kMe)));

    harness.credentials->fail_remove(false);
    EXPECT_EQ(harness.call("logout").answer, resolved("null"));
    // With the removal working again, the same command revokes one session at the server and
    // clears the stored credential.
    EXPECT_EQ(server.revoked().size(), 1u);
    EXPECT_FALSE(harness.credentials->stored());
    EXPECT_EQ(code_of(harness.call("get_me")), "SESSION_EXPIRED");
    // Signed out, a second one sends nothing; no sign-out is an expiry.
    EXPECT_EQ(harness.call("logout").answer, resolved("null"));
    EXPECT_EQ(requests("POST", "logout"), 1u);
    EXPECT_EQ(events("session_expired"), 0u);
}

// Only the slug varies. It is pasted in without JSON escaping, so it must not contain quotes or
// backslashes.
std::string news_item(std::string_view slug) {
    return R"({"slug":")" + std::string(slug) +
           R"(","title":"t","imageUrl":null,"publishedAt":"2026-01-01T00:00:00Z","url":"https://l2marlin.example/n","category":null,"summary":null})";
}

std::string status_with(std::initializer_list<std::string_view> slugs) {
    std::string news;
    // The comma goes before each item but the first; with no slugs the array stays empty.
    for (std::string_view slug : slugs) news += (news.empty() ? "" : ",") + news_item(slug);
    return R"({"online":true,"maintenance":false,"message":"hola","servers":[],"news":[)" + news + "]}";
}

// The slugs of the answer's news, in order.
std::vector<std::string> slugs(const test_support::Call& call) {
    std::vector<std::string> out;
    auto value = json::parse_value(call.answer->body);
    const auto* news = value ? value->find("news") : nullptr;
    // The marker keeps a missing or malformed news field apart from an empty array. Without it,
    // the row that expects no news would also pass when the field is gone.
    if (news == nullptr || !news->is_array()) return {"(no news)"};
    for (const auto& item : *news->get_array()) out.emplace_back(*item.find("slug")->get_string());
    return out;
}

TEST_F(AccountCommands, TheStatusKeepsTheFirstFiveNewsThenDropsBadSlugs) {
    struct Case {
        std::initializer_list<std::string_view> served;
        std::vector<std::string> answered;
    };
    // The cut to five comes before the slug check. Of the eight served, "uno" to "cinco" are taken
    // and "Dos" is then dropped for its capital, leaving four; "seis" does not move up. The second
    // row shows that a hyphen may stand only singly and not in front.
    const Case cases[] = {
        {{"uno", "Dos", "tres", "cuatro-4", "cinco", "seis", "siete", "ocho"}, {"uno", "tres", "cuatro-4", "cinco"}},
        {{"a-b", "a--b", "-a"}, {"a-b"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Each round sets a new answer for the same route, so the command must fetch the status
        // again.
        server.on("GET", "status", FakeLauncherApi::json(200, status_with(c.served)));
        const auto call = harness.call("get_status");
        ASSERT_EQ(call.answer->kind, framework::Answer::Kind::resolved) << call.answer->body;
        EXPECT_EQ(slugs(call), c.answered);
        // Dropping news items must leave the rest of the status as it was served.
        EXPECT_NE(call.answer->body.find(R"("message":"hola")"), std::string::npos);
    }
}

}  // namespace
}  // namespace marlin
