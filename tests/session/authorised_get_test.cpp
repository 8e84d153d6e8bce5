// The prepared GET of the game-client updater, and the play-ticket request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/crypto/sha256.hpp"
#include "tests/session/session_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace marlin::session::testing {
namespace {

using namespace std::chrono_literals;

// A relative path without a host. The session has to join it to the server's base address, which
// the URL comparison below checks.
constexpr std::string_view kManifest = "clients/halcyon-k740/updates/manifest.json";

// The prepared request must carry all it needs, because the caller sends it later without the
// session's help.
TEST_F(SessionTest, AuthorisedGetPreparesWithoutSending) {
    sign_in();
    // Counted after the sign-in, which sends requests of its own.
    const std::size_t sent = server.request_count();
    auto request = session->authorised_get(kManifest);
    ASSERT_TRUE(request) << code_of(request);
    EXPECT_EQ(server.request_count(), sent);

    EXPECT_EQ(request->method, net::Method::get);
    EXPECT_EQ(request->url, server.url(kManifest));
    // Names and values are copied into plain pairs so that the whole list is compared at once. An
    // extra, missing or reordered header then fails the test.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : request->headers) {
        headers.emplace_back(std::string(field.name.data(), field.name.size()),
                             std::string(field.value.data(), field.value.size()));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Authorization", "Bearer " + server.access_token()}, {"Accept-Encoding", "identity"}};
    EXPECT_EQ(headers, expected);
    // 1,800,000 ms is 30 minutes for the whole transfer. The connect timeout and the body limit
    // stay unset on the request.
    EXPECT_EQ(request->total_timeout, std::chrono::milliseconds(1'800'000));
    EXPECT_FALSE(request->connect_timeout.has_value());
    EXPECT_FALSE(request->body.has_value());
    EXPECT_FALSE(request->max_body_bytes.has_value());
}

// The request is prepared while the token is live. Then me() on another thread starts a refresh
// that stalls with the lock held, and the prepared request has to get its answer in the meantime.
TEST_F(SessionTest, AuthorisedGetIsSentAfterTheLockIsReleased) {
    sign_in();
    auto request = session->authorised_get(kManifest);
    ASSERT_TRUE(request);
    // A 401 to one of the session's own calls, such as me(), ends the session. The same answer to
    // a prepared request must leave it alone.
    server.on("GET", kManifest, Reply::text(401, ""));

    // Another operation holds the lock while the prepared request goes out.
    clock.advance(885s);
    // At 885 s the access token is due for a refresh, so me() on the holder thread refreshes first
    // and gets stuck on this gate.
    auto gate = std::make_shared<test::Gate>();
    const std::string fresh = FakeSessionApi::token('n');
    server.on("POST", "refresh",
              FakeLauncherApi::stall(FakeLauncherApi::json(200, FakeSessionApi::pair_json(fresh, fresh)), gate));
    server.on("GET", "me", FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe)));
    // Once one more request than this has arrived, the stalled refresh is at the server and the
    // holder has the lock. Sending sooner would prove nothing.
    const std::size_t before = server.request_count();
    std::thread holder([&] { EXPECT_TRUE(session->me()); });
    ASSERT_TRUE(server.wait_for_requests(before + 1));

    // The gate is still closed here. A send that needed the session's lock would wait for a
    // refresh that cannot finish.
    auto answer = session->api().http().send(*request);
    // The gate is opened and the thread joined before any ASSERT can return, because destroying a
    // joinable std::thread ends the program.
    gate->open();
    holder.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    // Its answer is the caller's business: the session goes on.
    EXPECT_EQ(expired_count(), 0);
    EXPECT_TRUE(session->me());
    EXPECT_EQ(server.requests("GET", kManifest).at(0).header("Accept-Encoding"), "identity");
}

// The refresh happens while the request is being prepared, so the header already carries the new
// token and the caller never handles an expired one.
TEST_F(SessionTest, AuthorisedGetRefreshesAnExpiredToken) {
    sign_in();
    clock.advance(885s);
    auto request = session->authorised_get(kManifest);
    ASSERT_TRUE(request);
    EXPECT_EQ(count("POST", "refresh"), 1u);
    EXPECT_EQ(request->headers.get("Authorization"), "Bearer " + server.access_token());
}

// The two blocks separate a refresh that could not connect from one the server refused. Both give
// the expiry notice once, but with different error codes.
TEST(AuthorisedGet, RefreshFailuresAreReturned) {
    {
        SwitchedWorld w;
        w.sign_in(true);
        w.clock.advance(885s);
        // The line is cut after the sign-in, which needs it, so the refresh is the first call to
        // fail.
        w.line.refuse();
        auto request = w.session->authorised_get(kManifest);
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error().code, Code::OFFLINE);
        EXPECT_TRUE(request.error().connectFailed);
        EXPECT_EQ(w.expired_count(), 1);
    }
    {
        SessionWorld w;
        w.sign_in(true);
        w.clock.advance(885s);
        // The server no longer knows the refresh token, so the refresh is answered with a refusal.
        // The remembered token is useless from then on and must leave the store too.
        w.server.forget_tokens();
        EXPECT_EQ(code_of(w.session->authorised_get(kManifest)), "SESSION_EXPIRED");
        EXPECT_FALSE(w.store->stored().has_value());
        EXPECT_EQ(w.expired_count(), 1);
    }
}

// The hardware identity is optional: without a readable file the "hwid" key is left out of the
// body, and the ticket is still granted.
TEST(PlayTicket, BodyWithAndWithoutHardwareIdentity) {
    test_support::TempFolder folder;
    const auto machine_id = folder.write("machine-id", "ABCDEF0123\n");
    // The file holds "ABCDEF0123" and a line break. The expected hash is over the salt followed by
    // the lower-cased text without that break.
    const std::string hwid = crypto::sha256_hex(std::string_view("salt|abcdef0123"));
    struct Case {
        const char* name;
        std::filesystem::path id_file;
        std::string account;
        std::string body;
    };
    // In the last case the account id is a"c\1 in memory. The quote and the backslash must each
    // gain a backslash in the JSON.
    const Case cases[] = {
        {"identity readable", machine_id, "acc-1", R"({"gameAccountId":"acc-1","hwid":")" + hwid + "\"}"},
        {"identity missing", folder / "none", "acc-1", R"({"gameAccountId":"acc-1"})"},
        {"account id escaped", folder / "none", "a\"c\\1", R"({"gameAccountId":"a\"c\\1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWorld w;
        SessionSettings settings;
        settings.hwid_salt = "salt|";
        settings.machine_id_paths = {c.id_file};
        // The settings are handed over when a session is built, so the world's session is replaced
        // first and signed in afterwards. The other order would leave the new session without
        // tokens in memory.
        w.session = w.make_session(w.server.client(), settings);
        w.sign_in();
        auto ticket = w.session->request_play_ticket(c.account);
        ASSERT_TRUE(ticket) << code_of(ticket);
        EXPECT_EQ(ticket->ticket.view(), "T1");
        const auto sent = w.server.requests("POST", "play");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + w.server.access_token());
    }
}

}  // namespace
}  // namespace marlin::session::testing
