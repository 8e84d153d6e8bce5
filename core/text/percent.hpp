// Percent-decoding of URL parts.
#pragma once

#include <string>
#include <string_view>

namespace marlin::text {

// The value of a hexadecimal digit, or -1.
constexpr int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every "%" followed by two hexadecimal digits becomes that byte; any other
// "%" stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view in);

}  // namespace marlin::text
