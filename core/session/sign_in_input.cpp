/*
 * Pure checks on the texts a player enters at sign-in. SessionManager's login and login_2fa_locked
 * run them before a request is built and answer VALIDATION when one returns false. They look only
 * at their argument and keep no state.
 */
#include "core/session/sign_in_input.hpp"

#include "core/text/utf8.hpp"

namespace marlin::session {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_recovery_char(char c) noexcept {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-';
}

}  // namespace

bool is_valid_email(std::string_view email) noexcept {
    return email.size() <= kMaxEmailBytes && email.find('@') != std::string_view::npos && text::is_valid_utf8(email);
}

bool is_valid_password(std::string_view password) noexcept {
    // The UTF-8 test stands before the count, so only well-formed text is counted. 128 characters
    // of two bytes each pass although they take 256 bytes.
    return !password.empty() && text::is_valid_utf8(password) &&
           text::count_scalar_values(password) <= kMaxPasswordChars;
}

bool is_valid_code(std::string_view code) noexcept {
    if (code.size() != kCodeLength) return false;
    for (char c : code) {
        if (!is_digit(c)) return false;
    }
    return true;
}

bool is_valid_recovery_code(std::string_view code) noexcept {
    // Every allowed character is one byte, so bytes and characters agree
    // for any text that passes.
    if (code.size() < kMinRecoveryCodeLength || code.size() > kMaxRecoveryCodeLength) return false;
    for (char c : code) {
        if (!is_recovery_char(c)) return false;
    }
    return true;
}

}  // namespace marlin::session
