// Whatever the core logs while a player signs in, confirms a second factor,
// refreshes the session and asks for a play ticket, no password, code, token
// or ticket is among it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

#include "tests/session/session_fixture.hpp"

namespace marlin::session::testing {
namespace {

using namespace std::chrono_literals;

std::mutex log_mutex;
std::string* log_text = nullptr;

// Keeps every field of every record, whatever its level.
GLogWriterOutput keep(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
    std::lock_guard lock(log_mutex);
    if (log_text == nullptr) return G_LOG_WRITER_UNHANDLED;
    for (gsize i = 0; i < count; ++i) {
        const auto* value = static_cast<const char*>(fields[i].value);
        if (value == nullptr) continue;
        log_text->append(fields[i].length < 0 ? std::string(value)
                                              : std::string(value, static_cast<std::size_t>(fields[i].length)));
        log_text->push_back('\n');
    }
    return G_LOG_WRITER_HANDLED;
}

class LogSecrets : public SessionTest {
protected:
    static void SetUpTestSuite() { g_log_set_writer_func(keep, nullptr, nullptr); }
    void SetUp() override {
        std::lock_guard lock(log_mutex);
        log_text = &captured;
    }
    void TearDown() override {
        std::lock_guard lock(log_mutex);
        log_text = nullptr;
    }
    std::string log() {
        std::lock_guard lock(log_mutex);
        return captured;
    }
    std::string captured;
};

TEST_F(LogSecrets, NoSecretOfASignInARefreshOrATicketIsLogged) {
    constexpr std::string_view kTicket = "ticket-never-in-the-log-0123456789";
    FakeSessionApi::Account account;
    account.two_factor = true;
    server.set_account(account);
    std::vector<std::string> secrets{account.password, account.code, account.recovery_code, std::string(kTicket)};

    sign_in(true);
    secrets.push_back(server.access_token());
    secrets.push_back(server.refresh_token());
    // A wrong code, then the refresh of an access token about to expire.
    EXPECT_FALSE(session->login_2fa(secret("654321"), std::nullopt));
    clock.advance(885s);
    ASSERT_TRUE(session->me());
    secrets.push_back(server.access_token());
    secrets.push_back(server.refresh_token());
    server.on("POST", "play",
              FakeLauncherApi::json(200, R"({"gameAccountId":"acc-1","login":"ana1","ticket":")" +
                                             std::string(kTicket) + R"(","expiresAt":"2030-01-01T00:00:00Z"})"));
    ASSERT_TRUE(session->request_play_ticket("acc-1"));
    // A failure on the way logs too: an answer the client cannot read.
    server.on("POST", "play", Reply::text(200, std::string(kTicket)));
    EXPECT_FALSE(session->request_play_ticket("acc-1"));

    const std::string text = log();
    for (const std::string& secret_text : secrets) {
        ASSERT_FALSE(secret_text.empty());
        EXPECT_EQ(text.find(secret_text), std::string::npos) << secret_text;
    }
}

}  // namespace
}  // namespace marlin::session::testing
