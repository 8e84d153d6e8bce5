// The launcher API's session endpoints as a small stateful server over
// FakeLauncherApi: one web account that signs in (with or without a second
// factor), rotates its tokens at every refresh, revokes at logout, and
// serves "me", "accounts" and "play" only to the access token it issued
// last. "status" answers kStatus. Any endpoint can still be scripted with
// on(), which replaces the stateful route. A server that outlives its
// process (the demo backend) keeps the session through keep_session and
// takes it back with restore_session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/wall_clock.hpp"
#include "fake_launcher_api.hpp"

namespace marlin::test {

class FakeSessionApi : public FakeLauncherApi {
public:
    struct Account {
        std::string email = "ana@example.com";
        std::string password = "contraseña";
        bool two_factor = false;
        std::string code = "123456";
        std::string recovery_code = "0a1b-2c3d-4e5f-6a7b-8c9d";
        std::uint64_t expires_in = 900;
        // How long a refresh token is honoured after it was issued; none:
        // until it is replaced or revoked.
        std::optional<std::chrono::seconds> refresh_lifetime{};
        // Written into every token after its kind ("access_<tag>3AAAA…"), so
        // that one server's tokens are told from another's.
        std::string token_tag = {};
    };

    // The session of the account: the pair issued last, as far as it is
    // honoured (an empty text: none), and when it was issued.
    struct Session {
        std::string access;
        std::string refresh;
        std::chrono::system_clock::time_point issued;
    };

    FakeSessionApi();
    explicit FakeSessionApi(Account account);
    FakeSessionApi(Account account, Options options);

    // --- texts ------------------------------------------------------------------

    // A token text: 43 times `fill`.
    static std::string token(char fill);
    // {"accessToken":…,"refreshToken":…,"expiresIn":…,"tokenType":…}
    static std::string pair_json(std::string_view access, std::string_view refresh, std::uint64_t expires_in = 900,
                                 std::string_view type = "Bearer");
    // {"twoFactorRequired":true,"challengeId":…}
    static std::string challenge_json(std::string_view id);

    static constexpr std::string_view kMe =
        R"({"email":"ana@example.com","prefix":"ana","coins":"12.50","isAdmin":false})";
    static constexpr std::string_view kAccounts = R"({"accounts":[{"id":"acc-1","login":"ana1","characters":[]}]})";
    static constexpr std::string_view kTicket =
        R"({"gameAccountId":"acc-1","login":"ana1","ticket":"T1","expiresAt":"2030-01-01T00:00:00Z"})";
    static constexpr std::string_view kStatus = R"({"online":true,"maintenance":false,"servers":[],"news":[]})";

    // --- the account's state ----------------------------------------------------

    // Replaces the account (sign-in rules, codes, token lifetime); issued
    // tokens stay valid.
    void set_account(Account account);

    // The tokens issued last (empty before the first), and the pending
    // challenge's identifier.
    std::string access_token() const;
    std::string refresh_token() const;
    std::string challenge_id() const;
    // Token pairs issued so far (sign-in, second factor, refresh).
    int pairs_issued() const;
    // Refresh tokens received by "logout", in order.
    std::vector<std::string> revoked() const;
    // Forgets the current tokens, as when the account was signed out
    // elsewhere: the next refresh and bearer request are refused.
    void forget_tokens();
    // Ends the current access token before its time, as a server clock
    // ahead of the client's does: bearer requests are refused, the refresh
    // token still works.
    void expire_access();
    // True when `request` carries the access token issued last: the check
    // of the stateful routes, for routes a server adds itself.
    bool authorised(const RecordedRequest& request) const;

    // --- a session that outlives the server -------------------------------------

    // New tokens come from `source` (one token text a call) instead of the
    // numbered texts, which start again with every server.
    void issue_tokens_from(std::function<std::string()> source);
    // The clock of issue times and of the refresh lifetime; must outlive
    // the server. The real one unless set.
    void set_wall_clock(const runtime::WallClock& clock);
    // `keep` is told the session after each change (a pair issued, its
    // logout, forget_tokens, expire_access, a refresh token found expired),
    // in the order of the changes: it runs under the server's lock.
    void keep_session(std::function<void(const Session&)> keep);
    // Takes back a session kept by an earlier server, as far as it is still
    // honoured: the access token for `expires_in` seconds from its issue,
    // the refresh token for the refresh lifetime.
    void restore_session(const Session& session);

private:
    struct State;
    void install();
    std::shared_ptr<State> state_;
};

}  // namespace marlin::test
