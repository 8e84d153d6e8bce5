// The expiry callback: at most once per episode, and which events start a
// new episode.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/session/session_fixture.hpp"

namespace marlin::session::testing {
namespace {

using namespace std::chrono_literals;

// An authorised request whose refresh cannot connect.
void offline_refresh(SwitchedWorld& w) {
    // The order matters: the token must be due for a refresh and the line cut before me() runs.
    // The line is reopened so that the next step decides for itself whether it is offline.
    w.clock.advance(885s);
    w.line.refuse();
    EXPECT_EQ(code_of(w.session->me()), "OFFLINE");
    w.line.reopen();
}

// Each scenario runs its steps on one session and compares the number of notices after each step,
// so a notice that comes too early, too late or twice is caught at the step responsible.
TEST(ExpiryCallback, OncePerEpisode) {
    struct Step {
        const char* name;
        std::function<void(SwitchedWorld&)> run;
        // A running total since the world was built, not the number this step adds.
        int expired_after;
    };
    struct Scenario {
        const char* name;
        bool two_factor;
        std::vector<Step> steps;
    };
    // Starting a sign-in over a live session and then failing the second factor leaves nobody
    // signed in, and that counts as an ending with its own notice.
    const auto refused_second_factor = [](SwitchedWorld& w) {
        ASSERT_TRUE(w.session->login("ana@example.com", models::SecretText("contraseña"), false));
        w.server.on("POST", "login/2fa", FakeLauncherApi::error(401, "INVALID_CREDENTIALS"));
        EXPECT_EQ(code_of(w.session->login_2fa(secret("123456"), std::nullopt)), "INVALID_CREDENTIALS");
    };
    // In the second scenario the totals go 1, 1, 2: the first offline failure notifies, the
    // successful refresh adds nothing but opens a new episode, and the next failure may notify
    // again. Without that refresh the first scenario stays at 1.
    const Scenario scenarios[] = {
        {"offline twice", false, {{"offline", offline_refresh, 1}, {"offline again", offline_refresh, 1}}},
        {"re-armed by a refresh",
         false,
         {{"offline", offline_refresh, 1},
          {"refresh", [](SwitchedWorld& w) { ASSERT_TRUE(w.session->me()); }, 1},
          {"offline", offline_refresh, 2}}},
        {"re-armed by logout",
         false,
         {{"offline", offline_refresh, 1},
          {"logout", [](SwitchedWorld& w) { ASSERT_TRUE(w.session->logout()); }, 1},
          {"restore offline",
           [](SwitchedWorld& w) {
               // The logout has emptied the store, so a token is put back. Otherwise restore would
               // return false without trying the line.
               w.store->set_stored(models::SecretText(FakeSessionApi::token('s')));
               w.line.refuse();
               EXPECT_EQ(code_of(w.session->restore()), "OFFLINE");
               w.line.reopen();
           },
           2}}},
        {"re-armed by the start of a sign-in",
         true,
         {{"offline", offline_refresh, 1}, {"sign-in refused at the second factor", refused_second_factor, 2}}},
        {"ended, then nothing to end",
         false,
         {{"401",
           [](SwitchedWorld& w) {
               // The access token is still live here, so the 401 comes from me() itself and not
               // from a refresh.
               w.server.on("GET", "me", Reply::text(401, ""));
               EXPECT_EQ(code_of(w.session->me()), "SESSION_EXPIRED");
           },
           1},
          {"again", [](SwitchedWorld& w) { EXPECT_EQ(code_of(w.session->accounts()), "SESSION_EXPIRED"); }, 1}}},
        {"refused second factor, then an offline restore",
         true,
         {{"refused", refused_second_factor, 1},
          {"restore offline",
           [](SwitchedWorld& w) {
               // The stored token makes restore go to the server and fail. The total stays at 1,
               // because the refused factor has already notified and no new episode has begun.
               w.store->set_stored(models::SecretText(FakeSessionApi::token('s')));
               w.line.refuse();
               EXPECT_EQ(code_of(w.session->restore()), "OFFLINE");
               w.line.reopen();
           },
           1}}},
    };
    // A new world for each scenario, so no count or open episode leaks into the next one.
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        FakeSessionApi::Account account;
        account.two_factor = s.two_factor;
        SwitchedWorld w(account);
        w.sign_in();
        // Signing in must not notify by itself, or the totals below would all be off by one.
        ASSERT_EQ(w.expired_count(), 0);
        for (const Step& step : s.steps) {
            SCOPED_TRACE(step.name);
            step.run(w);
            EXPECT_EQ(w.expired_count(), step.expired_after);
        }
    }
}

}  // namespace
// The notice is handed to the executor, never called under the session's
// lock on the thread that ended the session.
TEST_F(SessionTest, TheExpiryNoticeIsPostedToTheExecutor) {
    sign_in();
    server.forget_tokens();
    clock.advance(std::chrono::seconds(900));
    EXPECT_EQ(code_of(session->me()), "SESSION_EXPIRED");
    // The raw counter is read first, before anything has run the executor. The call to
    // expired_count() below lets the pending notice run, so these three checks cannot be
    // reordered.
    EXPECT_EQ(expired, 0);
    EXPECT_EQ(executor.pending(), 1u);
    EXPECT_EQ(expired_count(), 1);
}

}  // namespace marlin::session::testing
