// The rules a sign-in's inputs must meet before anything is sent. Texts
// that are not well-formed UTF-8 never pass: they could not be sent as
// JSON.
#pragma once

#include <cstddef>
#include <string_view>

namespace marlin::session {

inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxPasswordChars = 128;
inline constexpr std::size_t kCodeLength = 6;
inline constexpr std::size_t kMinRecoveryCodeLength = 20;
inline constexpr std::size_t kMaxRecoveryCodeLength = 32;

// At most 254 bytes and an "@" somewhere; taken as it is (no trimming, no
// case change).
bool is_valid_email(std::string_view email) noexcept;
// At least one byte and at most 128 characters (Unicode scalar values).
bool is_valid_password(std::string_view password) noexcept;
// Exactly six ASCII digits.
bool is_valid_code(std::string_view code) noexcept;
// 20 to 32 characters, each an ASCII digit, "A" to "F", "a" to "f" or "-".
bool is_valid_recovery_code(std::string_view code) noexcept;

}  // namespace marlin::session
