// The player's signed-in session with the launcher API: sign-in and second
// factor, the token pair and its refresh, the remembered session, and every
// request that carries the player's identity.
//
// Every operation is a blocking call. The command layer runs them on the
// runtime's pools (runtime::spawn), which grow when their threads block, so
// a caller waiting for the session never starves other work.
//
// One FIFO lock serialises sign-in, second factor, restore, logout, refresh
// and every authorised request of the process. It is held across the whole
// HTTP exchange of an operation (a refresh it needs first included) and
// across the blocking credential-store calls, so at most one request of the
// session is in flight at a time. authorised_get is the exception: it holds
// the lock only to check, refresh and prepare; its caller sends the request
// after the lock is released. server_status takes no lock.
//
// Cancellation: every locked operation takes an optional token. Cancelling it
// while the operation still waits for the lock gives the operation up
// (nothing is done). Once the operation holds the lock it runs to the end on
// a task of its own, whatever happens to its caller, so an abandoned caller
// can never cut a refresh in half and lose the rotated token; the caller's
// cancelled wait just returns at once with kAbandoned's record. With the
// default token (one that cannot be cancelled) the work runs on the
// caller's thread.
//
// The expiry callback is posted to the executor at most once per episode:
// when the session ends, when a refresh cannot connect at all, and when a
// second factor is refused outright; never on logout, and never for a
// sign-in whose own answer already says why it failed (an unusable token
// pair, a refresh token that cannot be remembered). A successful sign-in or
// refresh, a logout and the start of a sign-in re-arm it. It runs later on the
// executor's thread (the window loop), never under the session's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/api_client.hpp"
#include "core/api/json_body.hpp"
#include "core/models/account_records.hpp"
#include "core/models/error_record.hpp"
#include "core/models/portal_records.hpp"
#include "core/models/secret_text.hpp"
#include "core/net/http_request.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/session/credential_store.hpp"
#include "core/session/session_state.hpp"

namespace marlin::session {

// How long a second-factor challenge lives after the sign-in answer.
inline constexpr std::chrono::seconds kChallengeLifetime{300};
// An access token counts as expired this long before the server says.
inline constexpr std::chrono::seconds kExpiryMargin{15};
// Total time-out of a request prepared by authorised_get (connection,
// answer head and body together).
inline constexpr std::chrono::seconds kAuthorisedGetTimeout{1800};

struct SessionSettings {
    // The salt of the hardware identity sent with play-ticket requests
    // (start-up passes the deployment's MARLIN_HWID_SALT).
    std::string hwid_salt;
    // Where the machine identity is read; empty for the system's own files.
    std::vector<std::filesystem::path> machine_id_paths;
    // The device name sent at sign-in, asked at every sign-in; empty for
    // session::device_name().
    std::function<std::string()> device_name;
    // Measures token and challenge lifetimes; must outlive the session.
    const runtime::MonotonicClock* clock = &runtime::real_monotonic_clock();
};

class SessionManager {
public:
    // Starts signed out, with no challenge and the callback armed. Never
    // fails. `on_expired` may be empty; it runs on `executor`, which must
    // outlive the manager.
    SessionManager(api::ApiClient api, std::shared_ptr<CredentialStore> credentials, runtime::Executor& executor,
                   std::function<void()> on_expired, SessionSettings settings);
    // Waits for operations whose callers abandoned them.
    ~SessionManager();

    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // --- sign-in ------------------------------------------------------------

    // Signs in with the web account. The inputs are checked first, without
    // the lock ("VALIDATION", nothing sent, nothing touched). Then, under the
    // lock: the stored credential is deleted ("CREDENTIAL_STORAGE" on
    // failure, nothing else changes), the session is cleared (tokens dropped,
    // not revoked; challenge dropped; callback re-armed), and "login" is
    // sent. The outcome says whether a second factor is needed. A refusal
    // the API maps to "SESSION_EXPIRED" is reported as
    // "INVALID_CREDENTIALS"; every other failure as it comes; either way the
    // player stays signed out. The password is wiped on every path.
    Result<models::LoginOutcome> login(std::string_view email, models::SecretText password, bool remember,
                                       const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // Completes a pending challenge with exactly one of a six-digit code or
    // a recovery code. No live challenge: "SESSION_EXPIRED" (nothing sent).
    // Missing, doubled or malformed codes: "VALIDATION" (challenge kept).
    // A refusal as "INVALID_CREDENTIALS" or "SESSION_EXPIRED" drops the
    // challenge, runs the callback once and gives "INVALID_CREDENTIALS";
    // any other failure keeps the challenge for another try.
    Result<models::LoginOutcome> login_2fa(std::optional<models::SecretText> code,
                                           std::optional<models::SecretText> recoveryCode,
                                           const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // --- authorised requests --------------------------------------------------
    //
    // Each: no tokens → "SESSION_EXPIRED" (nothing sent, no callback); an
    // expired access token is refreshed first and the refresh's failure is
    // returned; then the request goes out with the bearer token, still under
    // the lock. A "SESSION_EXPIRED" answer ends the session (credential
    // deleted, callback once); any other failure leaves it as it was. No
    // retry.

    // GET "me".
    Result<models::Me> me(const runtime::CancelToken& cancel = runtime::CancelToken::none());
    // me() with the profile dropped: succeeds exactly when the session can
    // make an authorised request now.
    Result<void> ensure_session(const runtime::CancelToken& cancel = runtime::CancelToken::none());
    // GET "accounts".
    Result<models::Accounts> accounts(const runtime::CancelToken& cancel = runtime::CancelToken::none());
    // POST "play" {"gameAccountId", "hwid"}; "hwid" is left out when the
    // machine identity cannot be read. The identity is computed before the
    // lock is taken.
    Result<models::PlayTicket> request_play_ticket(std::string_view gameAccountId,
                                                   const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // A GET of `path` (relative to the API base, no leading "/"), not sent:
    // URL ApiClient::url_for(path), "Authorization: Bearer <access token>",
    // "Accept-Encoding: identity", total time-out kAuthorisedGetTimeout and
    // nothing else (the client's connect time-out, User-Agent and refusal to
    // follow redirects apply when it is sent on api().http()). Fails like an
    // authorised request before sending: "SESSION_EXPIRED" without tokens, or
    // the failure of the refresh it needed. The lock is released before this
    // returns, so the caller may add headers, replace the time-out and send
    // it whenever it likes; its answer never ends the session. The request
    // holds the token in wiped storage.
    Result<net::Request> authorised_get(std::string_view path,
                                        const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // --- remembered session -----------------------------------------------------

    // Brings a session back at start: true when a usable session is in
    // place afterwards (a live access token: no request; an expired one:
    // refreshed), false when there is none to bring back. Without tokens the
    // stored credential is loaded ("CREDENTIAL_STORAGE" when it cannot be): a
    // token text becomes a remembered session that is refreshed at once
    // (its refresh failure is returned); anything else is deleted (false, or
    // "CREDENTIAL_STORAGE" when the deletion fails).
    Result<bool> restore(const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // Signs out: the stored credential is deleted first ("CREDENTIAL_STORAGE"
    // on failure, and the session is left exactly as it was), then tokens and
    // challenge are dropped, the callback is re-armed and the old refresh
    // token is revoked on the server (its outcome ignored). Never runs the
    // callback.
    Result<void> logout(const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // --- without the session ------------------------------------------------------

    // GET "status" without a bearer and without the lock.
    Result<models::Status> server_status() const;

    // The session's own API client (the site-page links are built on its
    // base address).
    const api::ApiClient& api() const noexcept { return api_; }

    // Callers queued for the lock behind the current holder; for tests and
    // diagnostics.
    std::size_t lock_waiters() const { return state_lock_.waiting(); }

    // What a caller gets whose cancel token ended its wait: the operation
    // either never started or runs on without it.
    static ErrorRecord abandoned() noexcept { return ErrorRecord::offline_error(models::OfflineCause::other); }

private:
    class InFlight;

    // Runs `work(state)` under the lock, as the cancellation rules above
    // say. `work` owns everything it uses besides `this`.
    template <class T, class Work>
    Result<T> run_locked(const runtime::CancelToken& cancel, Work work);

    template <class T>
    Result<T> authorised_request(net::Method method, std::string_view path, std::optional<api::JsonBody> body,
                                 const runtime::CancelToken& cancel);

    // Who hands a token pair over. A sign-in reports its own failure to the
    // player; telling the page that a session expired as well would replace
    // that message with the expiry notice, for a session the player never
    // had. A refresh ends a session in use, which only the notice can tell.
    enum class TokenSource { sign_in, refresh };
    enum class Notice { send, skip };

    // The operations that the caller runs holding the lock.
    Result<void> accept_tokens(SessionState& state, models::TokenPair tokens,
                               runtime::MonotonicClock::time_point issued, bool remember, TokenSource source);
    Result<void> refresh_locked(SessionState& state);
    void end_session(SessionState& state, Notice notice = Notice::send) noexcept;
    void revoke_refresh_token(const models::SecretText& refreshToken) const noexcept;
    // Runs the callback unless it already ran in this episode.
    void notify_expired(SessionState& state) noexcept;

    Result<models::LoginOutcome> login_locked(SessionState& state, std::string_view email,
                                              const models::SecretText& password, bool remember);
    Result<models::LoginOutcome> login_2fa_locked(SessionState& state, const std::optional<models::SecretText>& code,
                                                  const std::optional<models::SecretText>& recoveryCode);
    Result<bool> restore_locked(SessionState& state);
    Result<void> logout_locked(SessionState& state);

    runtime::MonotonicClock::time_point now() const { return clock_->now(); }
    std::string current_device_name() const;
    std::optional<std::string> current_hardware_id() const;

    const api::ApiClient api_;
    const std::shared_ptr<CredentialStore> credentials_;
    runtime::Executor* const executor_;
    const std::function<void()> on_expired_;
    const SessionSettings settings_;
    const runtime::MonotonicClock* const clock_;
    runtime::AsyncMutex<SessionState> state_lock_;

    // Operations still running for callers that stopped waiting.
    std::mutex in_flight_mutex_;
    std::condition_variable in_flight_done_;
    std::size_t in_flight_ = 0;
};

}  // namespace marlin::session
