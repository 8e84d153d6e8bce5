// Numbers beyond a double's range. The grammar allows any number of digits
// and any exponent, but the parser refuses a number whose double would be
// infinite, which would make a whole document fail over a value under a key
// no reader knows. Such numbers are found here, so that the document can be
// read with each of them kept as its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/wipe.hpp"

namespace marlin::json::detail {

struct OverflowingNumber {
    // Position among all the numbers of the document, counted from 0.
    std::uint64_t ordinal = 0;
    // Where its lexeme stands in the document.
    std::size_t offset = 0;
    std::size_t length = 0;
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

// Exactly one number of the JSON grammar.
bool is_json_number(std::string_view s) noexcept;

// Whether a grammatical number's double would be infinite. One too small
// for a double is not: it reads as a zero of its sign or a subnormal, what a
// correctly rounding strtod gives.
bool overflows(std::string_view lexeme) noexcept;

}  // namespace marlin::json::detail
