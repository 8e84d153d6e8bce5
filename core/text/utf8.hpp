// UTF-8 validation and decoding, Unicode lower-casing and white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/error.hpp"

namespace marlin::text {

// Well-formed UTF-8 as Unicode defines it: shortest form only, no surrogate
// code points, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// Decodes the scalar value that starts at `pos` and moves `pos` past it.
// On an ill-formed sequence returns false and leaves `pos` unchanged.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& value) noexcept;

// Appends the UTF-8 form of `value`; a surrogate or a value above U+10FFFF
// is written as U+FFFD.
void append_utf8(std::string& out, char32_t value);

// The text with each byte of an ill-formed sequence replaced by U+FFFD;
// well-formed text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// Number of scalar values of a text; each byte of an ill-formed sequence
// counts as one.
std::size_t count_scalar_values(std::string_view text) noexcept;

// Full Unicode lower-case mapping with the root locale: context-dependent
// rules such as the final sigma apply, language-specific ones (Turkish,
// Lithuanian) do not, and nothing else is normalised. So "İ" becomes
// "i" followed by U+0307, "ẞ" becomes "ß", and a final "Σ" becomes "ς".
// Fails on ill-formed UTF-8.
Expected<std::string> to_lower(std::string_view text);

// Simple (one-to-one) Unicode case folding of one scalar value, the default
// folding (not the Turkic one): "K", "k" and KELVIN SIGN all fold to "k".
char32_t fold_case_simple(char32_t value) noexcept;

// The Unicode White_Space property (space, tab, line breaks, NEL, NBSP, the
// U+2000 spaces, ideographic space, ...).
bool is_white_space(char32_t value) noexcept;

// The text without white space at either end. Ill-formed bytes are not
// white space and stay.
std::string_view trim_white_space(std::string_view text) noexcept;

// True when the text is empty or made of white space only.
bool is_blank(std::string_view text) noexcept;

}  // namespace marlin::text
