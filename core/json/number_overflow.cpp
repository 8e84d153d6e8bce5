/*
 * Finds the numbers in a JSON text that are too large for a double and blanks them out in a copy,
 * recording where each one stood. The scan skips strings, cuts out runs of number characters,
 * checks each run against the JSON grammar and then tests it for overflow. The grammar check must
 * come first, because the magnitude calculation reads characters on the assumption that the number
 * is well formed.
 */
#include "core/json/number_overflow.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace marlin::json::detail {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool in_number_run(char c) noexcept {
    return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

std::size_t skip_digits(std::string_view s, std::size_t i) noexcept {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

}  // namespace

// No leading zeros, no bare point, no exponent without digits.
bool is_json_number(std::string_view s) noexcept {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size() || !is_digit(s[i])) return false;
    // A leading zero stands alone: in "01" the scan stops at the 1, and the final length test
    // rejects the text.
    i = s[i] == '0' ? i + 1 : skip_digits(s, i);
    if (i < s.size() && s[i] == '.') {
        const std::size_t first = ++i;
        i = skip_digits(s, i);
        if (i == first) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t first = i;
        i = skip_digits(s, i);
        if (i == first) return false;
    }
    return i == s.size();
}

namespace {

// The decimal exponent of the first significant digit of a grammatical
// number; the lowest value for zero. Exponents are saturated far beyond
// any double, so that the sum cannot overflow.
std::int64_t order_of_magnitude(std::string_view s) noexcept {
    // Ten times this value plus a digit still fits 64 bits, so the loop over the exponent can
    // clamp after each step.
    constexpr std::int64_t kSaturated = std::int64_t{1} << 50;
    std::size_t i = s.front() == '-' ? 1 : 0;
    std::int64_t order = std::numeric_limits<std::int64_t>::min();
    const std::size_t integer_end = skip_digits(s, i);
    for (; i < integer_end; ++i) {
        if (s[i] != '0') {
            order = static_cast<std::int64_t>(integer_end - i) - 1;
            break;
        }
    }
    i = integer_end;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fraction_start = i;
        const std::size_t fraction_end = skip_digits(s, i);
        if (order == std::numeric_limits<std::int64_t>::min()) {
            for (; i < fraction_end; ++i) {
                if (s[i] != '0') {
                    order = -static_cast<std::int64_t>(i - fraction_start) - 1;
                    break;
                }
            }
        }
        i = fraction_end;
    }
    // Zero stays zero whatever its exponent, and adding a negative exponent to the lowest value
    // would overflow.
    if (order == std::numeric_limits<std::int64_t>::min()) return order;
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
        for (; i < s.size(); ++i) exponent = std::min(kSaturated, exponent * 10 + (s[i] - '0'));
    }
    return order + (negative ? -exponent : exponent);
}

}  // namespace

// from_chars gives the same error for too large and too small. "1e400" has order 400 and
// overflows; "1e-400" has order -400 and does not. Text that is not a number gives false.
bool overflows(std::string_view lexeme) noexcept {
    double value = 0;
    const auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    if (ec == std::errc()) return std::isinf(value);
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range on one side or the other: the magnitude tells which.
    return order_of_magnitude(lexeme) >= 0;
}

// The copy keeps its length, so offsets are the same in both texts. For [1,1e400] the bytes become
// [1,0 followed by four spaces and ], with one entry: ordinal 1, offset 3, length 5.
NeutralisedNumbers neutralise_overflowing_numbers(std::string_view document) {
    NeutralisedNumbers out;
    out.bytes.assign(document.data(), document.size());
    std::uint64_t ordinal = 0;
    std::size_t i = 0;
    while (i < document.size()) {
        const char c = document[i];
        if (c == '"') {
            for (++i; i < document.size() && document[i] != '"'; ++i) {
                // Skipping the character after a backslash keeps an escaped quote from ending the
                // string. In an unterminated string `i` may pass the end, which the loop
                // conditions allow for.
                if (document[i] == '\\') ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < document.size() && in_number_run(document[i])) ++i;
        const std::string_view lexeme = document.substr(start, i - start);
        if (is_json_number(lexeme) && overflows(lexeme)) {
            out.numbers.push_back(OverflowingNumber{ordinal, start, lexeme.size()});
            out.bytes[start] = '0';
            for (std::size_t k = start + 1; k < i; ++k) out.bytes[k] = ' ';
        }
        // Every run counts, whether or not it overflowed, so an ordinal is the number's place
        // among the runs outside strings.
        ++ordinal;
    }
    return out;
}

}  // namespace marlin::json::detail
