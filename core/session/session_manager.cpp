/*
 * Keeps one token pair in a state guarded by a lock and runs authorised requests, refresh, restore
 * and logout on it. An authorised call enters run_locked, refreshes an expired access token
 * through refresh_locked, and then sends or prepares its request. New pairs from a refresh pass
 * through accept_tokens, which stores the refresh token before it replaces the state. end_session
 * is the common way out when a session can no longer be used. Methods that take a SessionState
 * expect their caller to hold the lock.
 */
#include "core/session/session_manager.hpp"

#include <algorithm>

#include "core/json/json.hpp"
#include "core/platform/log.hpp"
#include "core/session/device_identity.hpp"
#include "core/session/log_domain.hpp"
#include "core/session/request_bodies.hpp"
#include "core/session/run_locked.hpp"
#include "core/session/token_rules.hpp"

namespace marlin::session {

SessionManager::SessionManager(api::ApiClient api, std::shared_ptr<CredentialStore> credentials,
                               runtime::Executor& executor, std::function<void()> on_expired, SessionSettings settings)
    : api_(std::move(api)),
      credentials_(std::move(credentials)),
      executor_(&executor),
      on_expired_(std::move(on_expired)),
      settings_(std::move(settings)),
      clock_(settings_.clock != nullptr ? settings_.clock : &runtime::real_monotonic_clock()) {}

// Abandoned tasks still use this object's members, so none may be destroyed before the count
// reaches zero. Each ticket counts down and notifies while holding the same mutex.
SessionManager::~SessionManager() {
    std::unique_lock lock(in_flight_mutex_);
    in_flight_done_.wait(lock, [&] { return in_flight_ == 0; });
}

std::string SessionManager::current_device_name() const {
    if (settings_.device_name) return settings_.device_name();
    return device_name();
}

std::optional<std::string> SessionManager::current_hardware_id() const {
    if (settings_.machine_id_paths.empty()) return hardware_id(settings_.hwid_salt);
    return hardware_id(settings_.hwid_salt, settings_.machine_id_paths);
}

// --- operations under the lock --------------------------------------------------

void SessionManager::notify_expired(SessionState& state) noexcept {
    if (state.expiredNotified) return;
    // Set before the post, so a post that throws is not tried again until something re-arms the
    // flag.
    state.expiredNotified = true;
    if (!on_expired_) return;
    // Called with the session lock held: the notice runs later on the
    // executor's thread, never here.
    try {
        executor_->post(on_expired_);
    } catch (...) {
        // Only copying the callback can throw; a lost notice changes nothing
        // in the session.
        platform::log::caught(kLogDomain, "notify_expired");
    }
}

// Leaves accessExpiry and remember as they are: the operations here look at tokens first, and
// accept_tokens sets both again.
void SessionManager::end_session(SessionState& state, Notice notice) noexcept {
    state.tokens.reset();
    state.challenge.reset();
    // The session is over either way; a token left in the store is refused
    // by the server at the next restore and deleted then.
    try {
        (void)credentials_->remove();
    } catch (...) {
    }
    if (notice == Notice::send) notify_expired(state);
}

// Best effort: it sends no bearer, and neither an error answer nor an exception reaches the
// caller, whose own outcome is already decided.
void SessionManager::revoke_refresh_token(const models::SecretText& refreshToken) const noexcept {
    try {
        (void)api_.request<json::Value>(net::Method::post, "logout", api::JsonBody::of(RefreshBody{refreshToken}));
    } catch (...) {
    }
}

// The steps run from check to store to state, so a pair that fails early never becomes the
// session. Each failure also ends the session that was there before, since its refresh token may
// already have been exchanged for this pair.
Result<void> SessionManager::accept_tokens(SessionState& state, models::TokenPair tokens,
                                           runtime::MonotonicClock::time_point issued, bool remember,
                                           TokenSource source) {
    const Notice notice = source == TokenSource::sign_in ? Notice::skip : Notice::send;
    if (!is_valid(tokens)) {
        end_session(state, notice);
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
    // Without remember the store is not touched, and the pair lives only in memory.
    if (remember) {
        Result<void> saved = credentials_->save(tokens.refreshToken);
        if (!saved) {
            // The server has issued a token nobody will ever use or revoke
            // later: revoke it now.
            revoke_refresh_token(tokens.refreshToken);
            end_session(state, notice);
            return models::Unexpected(ErrorRecord::credential_storage());
        }
    }
    // is_valid bounds expiresIn to 1..900, so this cannot overflow.
    const auto lifetime = std::chrono::seconds(tokens.expiresIn) - kExpiryMargin;
    // Counted from before the request was sent, so the time of the exchange shortens the lifetime.
    // An expiresIn of 900 gives 885 seconds; 10 would give -5 and is raised to 0, so the next
    // authorised call refreshes again.
    state.accessExpiry = issued + std::max(lifetime, std::chrono::seconds(0));
    state.tokens.reset();
    state.tokens.emplace(std::move(tokens));
    state.remember = remember;
    state.challenge.reset();
    state.expiredNotified = false;
    return {};
}

// Exchanges the refresh token for a new pair. Failures split in two: one that never connected
// keeps the tokens, and any other error answer ends the session and is reported as expired,
// whatever its own code was.
Result<void> SessionManager::refresh_locked(SessionState& state) {
    if (!state.tokens) return models::Unexpected(ErrorRecord::session_expired());
    const bool remember = state.remember;
    // Must be read before the request, because accept_tokens counts the lifetime from it.
    const auto issued = now();
    Result<models::TokenPair> answer = api_.request<models::TokenPair>(
        net::Method::post, "refresh", api::JsonBody::of(RefreshBody{state.tokens->refreshToken}));
    if (answer) return accept_tokens(state, std::move(*answer), issued, remember, TokenSource::refresh);
    if (answer.error().connectFailed) {
        // The network is down, not the session: keep the refresh token for
        // the next try, and tell the player once.
        notify_expired(state);
        // The tokens and accessExpiry are unchanged, so the next authorised call finds the access
        // token still expired and tries the refresh again.
        return models::Unexpected(answer.error());
    }
    end_session(state);
    return models::Unexpected(ErrorRecord::session_expired());
}

// --- authorised requests ------------------------------------------------------------

template <class T>
Result<T> SessionManager::authorised_request(net::Method method, std::string_view path,
                                             std::optional<api::JsonBody> body, const runtime::CancelToken& cancel) {
    // The work owns copies of the path and the body, because with a cancellable token it may still
    // run after the caller has returned and its string_view has ended.
    return run_locked<T>(
        cancel,
        [this, method, path = std::string(path), body = std::move(body)](SessionState& state) mutable -> Result<T> {
            if (!state.tokens) return models::Unexpected(ErrorRecord::session_expired());
            if (now() >= state.accessExpiry) {
                Result<void> refreshed = refresh_locked(state);
                if (!refreshed) return models::Unexpected(refreshed.error());
            }
            // The expiry is not checked again after a refresh, so even a pair with a zero
            // remaining lifetime is used for this one request. The body is moved out here, so the
            // work can send it only once.
            Result<T> out = api_.request<T>(method, path, std::move(body), state.tokens->accessToken.view());
            // The caller still receives the original error; only the state, the stored credential
            // and the notice change.
            if (!out && out.error().code == Code::SESSION_EXPIRED) end_session(state);
            return out;
        });
}

Result<models::Me> SessionManager::me(const runtime::CancelToken& cancel) {
    return authorised_request<models::Me>(net::Method::get, "me", std::nullopt, cancel);
}

Result<void> SessionManager::ensure_session(const runtime::CancelToken& cancel) {
    Result<models::Me> profile = me(cancel);
    if (!profile) return models::Unexpected(profile.error());
    return {};
}

Result<models::Accounts> SessionManager::accounts(const runtime::CancelToken& cancel) {
    return authorised_request<models::Accounts>(net::Method::get, "accounts", std::nullopt, cancel);
}

Result<models::PlayTicket> SessionManager::request_play_ticket(std::string_view gameAccountId,
                                                               const runtime::CancelToken& cancel) {
    std::optional<api::JsonBody> body;
    // This part runs outside run_locked and its exception guard, so it needs its own to turn a
    // throw into an error record. The body borrows gameAccountId and hwid, so it is written out
    // while both are alive.
    try {
        const std::optional<std::string> hwid = current_hardware_id();
        body.emplace(api::JsonBody::of(PlayBody{gameAccountId, hwid}));
    } catch (...) {
        platform::log::caught(kLogDomain, "request_play_ticket");
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
    return authorised_request<models::PlayTicket>(net::Method::post, "play", std::move(body), cancel);
}

// Repeats the token and expiry checks of authorised_request, but returns a prepared request by
// value, so nothing in it refers to the locked state once the lock is released.
Result<net::Request> SessionManager::authorised_get(std::string_view path, const runtime::CancelToken& cancel) {
    return run_locked<net::Request>(
        cancel, [this, path = std::string(path)](SessionState& state) -> Result<net::Request> {
            if (!state.tokens) return models::Unexpected(ErrorRecord::session_expired());
            if (now() >= state.accessExpiry) {
                Result<void> refreshed = refresh_locked(state);
                if (!refreshed) return models::Unexpected(refreshed.error());
            }
            net::Request request;
            request.method = net::Method::get;
            request.url = api_.url_for(path);
            request.set_bearer(state.tokens->accessToken.view());
            request.headers.set("Accept-Encoding", "identity");
            request.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kAuthorisedGetTimeout);
            return request;
        });
}

// --- remembered session ------------------------------------------------------------

Result<bool> SessionManager::restore_locked(SessionState& state) {
    // Tokens in memory win over the store, which is read only when there are none.
    if (state.tokens) {
        if (now() < state.accessExpiry) return true;
        Result<void> refreshed = refresh_locked(state);
        if (!refreshed) return models::Unexpected(refreshed.error());
        return true;
    }
    Result<std::optional<models::SecretText>> loaded = credentials_->load();
    if (!loaded) return models::Unexpected(loaded.error());
    if (!loaded->has_value()) return false;
    models::SecretText stored = std::move(**loaded);
    loaded->reset();
    // A stored text that cannot be a token is deleted, so the next start does not load it again.
    if (!is_token_text(stored.view())) {
        stored.wipe();
        Result<void> removed = credentials_->remove();
        if (!removed) return models::Unexpected(removed.error());
        return false;
    }
    // Only a refresh token survives the process: the pair is rebuilt around
    // it with an access token that is expired from the start, so the empty
    // text is never sent.
    models::TokenPair placeholder;
    placeholder.refreshToken = std::move(stored);
    placeholder.tokenType = "Bearer";
    placeholder.expiresIn = 1;
    state.tokens.reset();
    state.tokens.emplace(std::move(placeholder));
    // Makes the check now() >= accessExpiry true at once. If the refresh below cannot connect,
    // this pair stays in place and a later authorised call repeats the refresh without reading the
    // store.
    state.accessExpiry = now();
    // Passed on by refresh_locked to accept_tokens, which then saves the new refresh token over
    // the one just used.
    state.remember = true;
    Result<void> refreshed = refresh_locked(state);
    if (!refreshed) return models::Unexpected(refreshed.error());
    return true;
}

Result<bool> SessionManager::restore(const runtime::CancelToken& cancel) {
    return run_locked<bool>(cancel, [this](SessionState& state) { return restore_locked(state); });
}

// The credential goes first because its failure must leave the session intact; dropping the tokens
// before it could leave a signed-out player whose session returns at the next start.
Result<void> SessionManager::logout_locked(SessionState& state) {
    Result<void> removed = credentials_->remove();
    if (!removed) return models::Unexpected(removed.error());
    std::optional<models::TokenPair> old = std::move(state.tokens);
    // Moving from an optional leaves it engaged with a moved-from pair, so without this reset the
    // state would still look signed in.
    state.tokens.reset();
    state.challenge.reset();
    state.expiredNotified = false;
    // Comes last, when the local sign-out is complete, so a failing server cannot undo it.
    if (old) revoke_refresh_token(old->refreshToken);
    return {};
}

Result<void> SessionManager::logout(const runtime::CancelToken& cancel) {
    return run_locked<void>(cancel, [this](SessionState& state) { return logout_locked(state); });
}

// Reads only the constant API client, so it can be called while another operation holds the lock.
Result<models::Status> SessionManager::server_status() const {
    return api_.request<models::Status>(net::Method::get, "status");
}

}  // namespace marlin::session
