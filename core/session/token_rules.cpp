/*
 * Judges by shape alone whether a text can be a token and whether a pair is usable.
 */
#include "core/session/token_rules.hpp"

namespace marlin::session {

namespace {

bool is_token_char(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool is_token_text(std::string_view text) noexcept {
    if (text.size() != kTokenTextLength) return false;
    for (char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool is_valid(const models::TokenPair& tokens) noexcept {
    // An expiresIn of 0 or 901 fails, and so does a tokenType of "bearer", since the comparison is
    // case-sensitive.
    return is_token_text(tokens.accessToken.view()) && is_token_text(tokens.refreshToken.view()) &&
           tokens.tokenType == "Bearer" && tokens.expiresIn >= 1 && tokens.expiresIn <= kMaxTokenLifetime;
}

}  // namespace marlin::session
