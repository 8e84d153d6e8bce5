// Sign-in and second factor: the members of SessionManager that obtain a
// first token pair.
#include <cstdint>

#include "core/json/json.hpp"
#include "core/platform/log.hpp"
#include "core/session/log_domain.hpp"
#include "core/session/request_bodies.hpp"
#include "core/session/run_locked.hpp"
#include "core/session/session_manager.hpp"
#include "core/session/sign_in_input.hpp"
#include "core/session/token_rules.hpp"

namespace marlin::session {

namespace {

// Whether the player must still give a second factor before being signed in.
enum class SecondFactor : std::uint8_t { not_required, required };

models::LoginOutcome outcome(SecondFactor second_factor) {
    models::LoginOutcome out;
    out.twoFactorRequired = second_factor == SecondFactor::required;
    return out;
}

// The identifier of a second-factor request, when the answer is one: an
// object whose "twoFactorRequired" is the value true. The inner optional is
// empty when it is one but its identifier is unusable.
std::optional<std::optional<models::SecretText>> challenge_of(const json::Value& answer) {
    const json::Value* flag = answer.find("twoFactorRequired");
    if (flag == nullptr || flag->get_bool() != std::optional<bool>(true)) return std::nullopt;
    const json::Value* id = answer.find("challengeId");
    if (id == nullptr || !id->is_string()) return std::optional<models::SecretText>();
    const SecretString& text = *id->get_string();
    const std::string_view view(text.data(), text.size());
    if (!is_token_text(view)) return std::optional<models::SecretText>();
    return std::optional<models::SecretText>(models::SecretText(view));
}

json::Expected<models::TokenPair> token_pair_of(json::Value answer) {
    if (answer.is_array()) return models::TokenPair::from_json_array(std::move(answer));
    // Any other kind is refused by the object reader, which wipes it too.
    return models::TokenPair::from_json_object(std::move(answer));
}

}  // namespace

Result<models::LoginOutcome> SessionManager::login(std::string_view email, models::SecretText password, bool remember,
                                                   const runtime::CancelToken& cancel) {
    if (!is_valid_email(email) || !is_valid_password(password.view())) return models::fail(Code::VALIDATION);
    std::string owned_email;
    try {
        owned_email.assign(email);
    } catch (...) {
        platform::log::caught(kLogDomain, "login");
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
    // The work owns the password; it is wiped when the work is dropped,
    // whether it ran or not.
    return run_locked<models::LoginOutcome>(
        cancel, [this, email = std::move(owned_email), password = std::move(password), remember](SessionState& state) {
            return login_locked(state, email, password, remember);
        });
}

Result<models::LoginOutcome> SessionManager::login_locked(SessionState& state, std::string_view email,
                                                          const models::SecretText& password, bool remember) {
    Result<void> removed = credentials_->remove();
    if (!removed) return models::Unexpected(removed.error());
    state.tokens.reset();
    state.challenge.reset();
    state.expiredNotified = false;

    const auto issued = now();
    const std::string device = current_device_name();
    Result<json::Value> answer =
        api_.request<json::Value>(net::Method::post, "login", api::JsonBody::of(LoginBody{email, password, device}));
    if (!answer) {
        // The server refuses a wrong password with a bare 401; to the player
        // that is a failed sign-in, not an ended session.
        if (answer.error().code == Code::SESSION_EXPIRED) return models::fail(Code::INVALID_CREDENTIALS);
        return models::Unexpected(answer.error());
    }

    if (auto challenge = challenge_of(*answer)) {
        answer->wipe();
        if (!challenge->has_value()) return models::fail(Code::SERVICE_UNAVAILABLE);
        state.challenge.reset();
        state.challenge.emplace(PendingChallenge{std::move(**challenge), now() + kChallengeLifetime, remember});
        return outcome(SecondFactor::required);
    }

    json::Expected<models::TokenPair> pair = token_pair_of(std::move(*answer));
    if (!pair) return models::fail(Code::SERVICE_UNAVAILABLE);
    Result<void> accepted = accept_tokens(state, std::move(*pair), issued, remember, TokenSource::sign_in);
    if (!accepted) return models::Unexpected(accepted.error());
    return outcome(SecondFactor::not_required);
}

Result<models::LoginOutcome> SessionManager::login_2fa(std::optional<models::SecretText> code,
                                                       std::optional<models::SecretText> recoveryCode,
                                                       const runtime::CancelToken& cancel) {
    return run_locked<models::LoginOutcome>(
        cancel, [this, code = std::move(code), recoveryCode = std::move(recoveryCode)](SessionState& state) {
            return login_2fa_locked(state, code, recoveryCode);
        });
}

Result<models::LoginOutcome> SessionManager::login_2fa_locked(SessionState& state,
                                                              const std::optional<models::SecretText>& code,
                                                              const std::optional<models::SecretText>& recoveryCode) {
    // A dead challenge stays where it is until the next sign-in replaces it.
    if (!state.challenge || now() >= state.challenge->expiry) {
        return models::Unexpected(ErrorRecord::session_expired());
    }
    if (code.has_value() == recoveryCode.has_value()) return models::fail(Code::VALIDATION);
    if (code && !is_valid_code(code->view())) return models::fail(Code::VALIDATION);
    if (recoveryCode && !is_valid_recovery_code(recoveryCode->view())) return models::fail(Code::VALIDATION);

    const bool remember = state.challenge->remember;
    const auto issued = now();
    Result<models::TokenPair> answer = api_.request<models::TokenPair>(
        net::Method::post, "login/2fa",
        api::JsonBody::of(code ? SecondFactorBody{state.challenge->challengeId, "code", *code}
                               : SecondFactorBody{state.challenge->challengeId, "recoveryCode", *recoveryCode}));
    if (answer) {
        Result<void> accepted = accept_tokens(state, std::move(*answer), issued, remember, TokenSource::sign_in);
        if (!accepted) return models::Unexpected(accepted.error());
        return outcome(SecondFactor::not_required);
    }
    const Code failed = answer.error().code;
    if (failed == Code::INVALID_CREDENTIALS || failed == Code::SESSION_EXPIRED) {
        // The server has given up on this challenge: no further code can
        // succeed, so the player has to sign in again.
        state.challenge.reset();
        notify_expired(state);
        return models::fail(Code::INVALID_CREDENTIALS);
    }
    return models::Unexpected(answer.error());
}

}  // namespace marlin::session
