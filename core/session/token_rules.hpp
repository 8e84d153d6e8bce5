// What a token text and a usable token pair look like. The server's tokens
// are 32 random bytes in unpadded URL-safe Base64; anything else in their
// place is a broken or hostile answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/models/account_records.hpp"

namespace marlin::session {

inline constexpr std::size_t kTokenTextLength = 43;
inline constexpr std::uint64_t kMaxTokenLifetime = 900;

// Exactly 43 characters, each an ASCII letter, an ASCII digit, "-" or "_".
bool is_token_text(std::string_view text) noexcept;

// Both tokens are token texts, the type is exactly "Bearer" and the
// lifetime is 1 to 900 seconds.
bool is_valid(const models::TokenPair& tokens) noexcept;

}  // namespace marlin::session
