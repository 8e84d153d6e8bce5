// The game client's command line: one of two parameter texts, handed over
// as separate words (the blanks of the text are where it splits).
#pragma once

#include <string_view>
#include <vector>

#include "core/text/wipe.hpp"

namespace marlin::launches {

// "-marlin-guard=" and the token.
std::vector<SecretString> client_arguments(std::string_view token);

// "account=" login, "password=" ticket, "-marlin-guard=" token. Nothing is
// quoted: the ticket checks keep login and ticket to letters and digits.
std::vector<SecretString> client_arguments(std::string_view login, std::string_view ticket, std::string_view token);

// Zeros every word's storage.
void wipe_arguments(std::vector<SecretString>& words) noexcept;

}  // namespace marlin::launches
