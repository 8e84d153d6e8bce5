// Reading one message of the page's bridge script: a JSON text
// {"cmd": name, "args": object}. Anything else is refused with the
// framework's text and reaches nothing.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace marlin::framework {

inline constexpr std::size_t kMaxPageMessageBytes = 1u << 20;

struct PageCall {
    std::string command;
    json::Value args;  // an object; {} when the message has no "args" or null
};

// The refusal texts start with "malformed invocation: ".
std::expected<PageCall, std::string> read_page_message(std::string_view text);

}  // namespace marlin::framework
