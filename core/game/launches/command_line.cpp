/*
 * Builds the client's parameters as separate words of prefix plus value, one word for a start
 * without a ticket and three with one, and wipes them on request.
 */
#include "core/game/launches/command_line.hpp"

#include "core/game/guard/guard_protocol.hpp"

namespace marlin::launches {

namespace {

// The full length is reserved first, so the appends need not move a half-built secret to a larger
// buffer: "account=" and a login of 3 letters reserve 11.
SecretString word(std::string_view prefix, std::string_view value) {
    SecretString text;
    text.reserve(prefix.size() + value.size());
    text.append(prefix).append(value);
    return text;
}

}  // namespace

std::vector<SecretString> client_arguments(std::string_view token) {
    std::vector<SecretString> words;
    words.push_back(word(guard::kGuardSwitch, token));
    return words;
}

std::vector<SecretString> client_arguments(std::string_view login, std::string_view ticket, std::string_view token) {
    std::vector<SecretString> words;
    words.reserve(3);
    words.push_back(word("account=", login));
    words.push_back(word("password=", ticket));
    words.push_back(word(guard::kGuardSwitch, token));
    return words;
}

// The vector keeps its elements; only their text is wiped.
void wipe_arguments(std::vector<SecretString>& words) noexcept {
    for (SecretString& text : words) wipe_text(text);
}

}  // namespace marlin::launches
