// The shape of a game-account identifier: a UUID's text in either case.
#pragma once

#include <string_view>

namespace marlin::models {

// Exactly 36 bytes, "-" at the 9th, 14th, 19th and 24th, a hexadecimal
// digit (0-9, a-f, A-F) everywhere else; version and variant digits are
// not looked at.
bool is_account_id(std::string_view id) noexcept;

}  // namespace marlin::models
