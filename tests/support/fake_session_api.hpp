// The launcher API's session endpoints as a small stateful server over
// FakeLauncherApi: one web account that signs in (with or without a second
// factor), rotates its tokens at every refresh, revokes at logout, and
// serves "me", "accounts" and "play" only to the access token it issued
// last. "status" answers kStatus. Any endpoint can still be scripted with
// on(), which replaces the stateful route.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
        // Written into every token after its kind ("access_<tag>3AAAA…"), so
        // that one server's tokens are told from another's.
        std::string token_tag = {};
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

    static constexpr std::string_view kMe = R"({"email":"ana@example.com","prefix":"ana","coins":"12.50","isAdmin":false})";
    static constexpr std::string_view kAccounts =
        R"({"accounts":[{"id":"acc-1","login":"ana1","characters":[]}]})";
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

private:
    struct State;
    void install();
    std::shared_ptr<State> state_;
};

}  // namespace marlin::test
