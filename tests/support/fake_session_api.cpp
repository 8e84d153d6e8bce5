/*
 * Acts as the account side of the launcher API: it signs in, asks for a second factor, renews and
 * ends one session at a time. Each route checks the request against the shared State under its
 * mutex, and successful sign-ins and renewals go through issue_pair, which replaces both tokens.
 * The signed-in routes then compare the bearer token with the current access token. Tests steer
 * the same State from outside by expiring or forgetting tokens, changing the clock, or saving a
 * session through keep_session and putting it back with restore_session.
 */
#include "fake_session_api.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace marlin::test {

// The routes hold their own share of this, because state_ is destroyed before the base class and
// its server, whose handlers may still be running.
struct FakeSessionApi::State {
    Account account;
    mutable std::mutex mutex;
    int issued = 0;
    int challenges = 0;
    std::string access;
    std::string refresh;
    std::chrono::system_clock::time_point issued_at;
    std::string challenge;
    std::vector<std::string> revoked;
    std::function<std::string()> token_source;
    const runtime::WallClock* clock = &runtime::real_wall_clock();
    std::function<void(const Session&)> keep;

    // A token text that tells its kind and number: "access_3AAAA…" (with
    // the account's tag after the "_").
    static std::string numbered(std::string_view kind, int n, char fill, std::string_view tag = {}) {
        std::string out(kind);
        out.push_back('_');
        out.append(tag);
        out.append(std::to_string(n));
        // Pads to the 43 characters that token() uses: "access_1" is followed by 35 times "A". A
        // tag must leave room for the number, since anything past 43 is cut off.
        out.resize(43, fill);
        return out;
    }

    // Caller holds the mutex (as for every member below).
    std::string issue_pair() {
        // Overwriting both tokens ends the earlier pair at once, and clearing the challenge makes
        // it good for one sign-in. A token source is called twice per pair, first for the access
        // token, and under the mutex, so it must not call this object's locking methods.
        ++issued;
        access = token_source ? token_source() : numbered("access", issued, 'A', account.token_tag);
        refresh = token_source ? token_source() : numbered("refresh", issued, 'R', account.token_tag);
        issued_at = clock->now();
        challenge.clear();
        changed();
        return pair_json(access, refresh, account.expires_in);
    }

    void changed() const {
        // Runs with the mutex held, so the callback must work from the Session it is given;
        // calling access_token() or the like from it would deadlock.
        if (keep) keep(Session{access, refresh, issued_at});
    }

    bool refresh_expired() const {
        // Without a lifetime the token never expires. With one of 60 seconds it is good through
        // second 59 and expired at exactly 60.
        return account.refresh_lifetime && clock->now() >= issued_at + *account.refresh_lifetime;
    }
};

namespace {

bool has_bearer(const RecordedRequest& request, const std::string& access) {
    // An empty access token means that none is live; without this check a header of "Bearer " and
    // nothing more could match it.
    return !access.empty() && request.header("Authorization") == "Bearer " + access;
}

}  // namespace

FakeSessionApi::FakeSessionApi() : FakeSessionApi(Account{}) {}

FakeSessionApi::FakeSessionApi(Account account) : FakeSessionApi(std::move(account), Options{}) {}

FakeSessionApi::FakeSessionApi(Account account, Options options)
    : FakeLauncherApi(std::move(options)), state_(std::make_shared<State>()) {
    state_->account = std::move(account);
    install();
}

void FakeSessionApi::install() {
    std::shared_ptr<State> s = state_;
    on("POST", "login", Handler([s](const RecordedRequest& r) {
           std::lock_guard lock(s->mutex);
           // A missing member comes back as no value, which equals no string, so it is refused
           // like a wrong one.
           if (string_member(r.body, "email") != s->account.email ||
               string_member(r.body, "password") != s->account.password) {
               return error(401, "INVALID_CREDENTIALS");
           }
           if (!s->account.two_factor) return json(200, s->issue_pair());
           // No tokens are given out yet. Each such login overwrites the challenge, so just the
           // latest id can be answered.
           ++s->challenges;
           s->challenge = State::numbered("challenge", s->challenges, 'C');
           return json(200, challenge_json(s->challenge));
       }));
    on("POST", "login/2fa", Handler([s](const RecordedRequest& r) {
           std::lock_guard lock(s->mutex);
           if (s->challenge.empty() || string_member(r.body, "challengeId") != s->challenge) {
               return error(401, "INVALID_CREDENTIALS");
           }
           const bool good = string_member(r.body, "code") == s->account.code ||
                             string_member(r.body, "recoveryCode") == s->account.recovery_code;
           // The challenge stays in place after a wrong factor, so the client can try again with
           // the same id.
           if (!good) return error(401, "FACTOR_INVALID");
           return json(200, s->issue_pair());
       }));
    on("POST", "refresh", Handler([s](const RecordedRequest& r) {
           std::lock_guard lock(s->mutex);
           if (s->refresh.empty() || string_member(r.body, "refreshToken") != s->refresh) {
               return error(401, "UNAUTHENTICATED");
           }
           // An expired refresh token takes the access token with it, and the keeper is told that
           // the session is empty.
           if (s->refresh_expired()) {
               s->access.clear();
               s->refresh.clear();
               s->changed();
               return error(401, "UNAUTHENTICATED");
           }
           // The new pair replaces the refresh token just used, so sending that one a second time
           // is refused.
           return json(200, s->issue_pair());
       }));
    on("POST", "logout", Handler([s](const RecordedRequest& r) {
           std::lock_guard lock(s->mutex);
           const std::string token = string_member(r.body, "refreshToken").value_or("");
           s->revoked.push_back(token);
           // A token that is not the current one is still logged and answered with 200, but leaves
           // the session alone.
           if (!token.empty() && token == s->refresh) {
               s->access.clear();
               s->refresh.clear();
               s->changed();
           }
           return json(200, "{}");
       }));
    // Captures a view and not a copy, so the text passed in must outlive the routes. The token is
    // compared at request time, which lets one handler follow every renewal.
    auto authorised = [s](std::string_view answer) {
        return Handler([s, answer](const RecordedRequest& r) {
            std::lock_guard lock(s->mutex);
            if (!has_bearer(r, s->access)) return error(401, "UNAUTHENTICATED");
            return json(200, std::string(answer));
        });
    };
    on("GET", "me", authorised(kMe));
    on("GET", "accounts", authorised(kAccounts));
    on("POST", "play", authorised(kTicket));
    // A fixed reply that asks for no token.
    on("GET", "status", json(200, std::string(kStatus)));
}

std::string FakeSessionApi::token(char fill) { return std::string(43, fill); }

std::string FakeSessionApi::pair_json(std::string_view access, std::string_view refresh, std::uint64_t expires_in,
                                      std::string_view type) {
    // The texts are put in unescaped, so tokens and type must need no JSON escaping.
    std::string out = R"({"accessToken":")";
    out.append(access);
    out.append(R"(","refreshToken":")");
    out.append(refresh);
    out.append(R"(","expiresIn":)");
    out.append(std::to_string(expires_in));
    out.append(R"(,"tokenType":")");
    out.append(type);
    out.append(R"("})");
    return out;
}

std::string FakeSessionApi::challenge_json(std::string_view id) {
    std::string out = R"({"twoFactorRequired":true,"challengeId":")";
    out.append(id);
    out.append(R"("})");
    return out;
}

void FakeSessionApi::set_account(Account account) {
    std::lock_guard lock(state_->mutex);
    // Issued tokens stay as they are. New credentials count from the next login, while a new
    // refresh lifetime applies at once to the current token too.
    state_->account = std::move(account);
}

std::string FakeSessionApi::access_token() const {
    std::lock_guard lock(state_->mutex);
    return state_->access;
}

std::string FakeSessionApi::refresh_token() const {
    std::lock_guard lock(state_->mutex);
    return state_->refresh;
}

std::string FakeSessionApi::challenge_id() const {
    std::lock_guard lock(state_->mutex);
    return state_->challenge;
}

int FakeSessionApi::pairs_issued() const {
    std::lock_guard lock(state_->mutex);
    return state_->issued;
}

std::vector<std::string> FakeSessionApi::revoked() const {
    std::lock_guard lock(state_->mutex);
    return state_->revoked;
}

void FakeSessionApi::expire_access() {
    std::lock_guard lock(state_->mutex);
    // The refresh token is kept, so a client that gets a 401 can still renew its session.
    state_->access.clear();
    state_->changed();
}

bool FakeSessionApi::authorised(const RecordedRequest& request) const {
    std::lock_guard lock(state_->mutex);
    return has_bearer(request, state_->access);
}

void FakeSessionApi::forget_tokens() {
    std::lock_guard lock(state_->mutex);
    state_->access.clear();
    state_->refresh.clear();
    state_->changed();
}

void FakeSessionApi::issue_tokens_from(std::function<std::string()> source) {
    std::lock_guard lock(state_->mutex);
    state_->token_source = std::move(source);
}

void FakeSessionApi::set_wall_clock(const runtime::WallClock& clock) {
    std::lock_guard lock(state_->mutex);
    // Keeps the address alone, so the clock must outlive its use by the routes.
    state_->clock = &clock;
}

void FakeSessionApi::keep_session(std::function<void(const Session&)> keep) {
    std::lock_guard lock(state_->mutex);
    // Called from the next change on; the session as it stands now is not reported.
    state_->keep = std::move(keep);
}

void FakeSessionApi::restore_session(const Session& session) {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    // Some tests give lifetimes far beyond what a clock can add.
    const auto lifetime = std::chrono::seconds(std::min<std::uint64_t>(s.account.expires_in, 1U << 30));
    // The cap of 2^30 seconds, about 34 years, keeps the conversion to the clock's finer ticks
    // from overflowing. The access token's age counts only here; the routes accept it until it is
    // replaced or cleared.
    const bool access_live = s.clock->now() - session.issued < lifetime;
    s.access = access_live ? session.access : std::string();
    s.refresh = session.refresh;
    s.issued_at = session.issued;
    // Needs issued_at from the line before, as the expiry is reckoned from it. Nothing here calls
    // changed(), so a restore is not reported to the keeper.
    if (s.refresh_expired()) s.refresh.clear();
}

}  // namespace marlin::test
