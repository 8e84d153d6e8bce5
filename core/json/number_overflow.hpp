// Numbers beyond a double's range. The grammar allows any number of digits
// and any exponent, but the parser refuses a number whose double would be
// infinite, which would make a whole document fail over a value under a key
// no reader knows. Such numbers are found here, so that the document can be
// read with each of them standing for an infinity of its sign.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/wipe.hpp"

namespace marlin::json::detail {

struct OverflowingNumber {
    // Position among all the numbers of the document, counted from 0.
    std::uint64_t ordinal = 0;
    bool negative = false;
};

struct NeutralisedNumbers {
    // The document with every overflowing number replaced by "0" and spaces
    // of the same total length, so that offsets stay those of the original.
    SecretString bytes;
    // In document order.
    std::vector<OverflowingNumber> numbers;
};

// Meant for a document the parser refused over a number overflow; the scan
// follows the grammar only as far as telling strings from numbers, and
// leaves every other fault for the parser to find.
NeutralisedNumbers neutralise_overflowing_numbers(std::string_view document);

// The value of a grammatical number that std::from_chars found out of a
// double's range: an infinity of its sign when it is too large, a zero of
// its sign when it is too small (what a correctly rounding strtod gives).
double out_of_range_value(std::string_view lexeme) noexcept;

}  // namespace marlin::json::detail
