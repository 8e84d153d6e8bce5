// Byte scanning shared by the lexer and the plain reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace marlin::json::detail {

// Whether none of the eight bytes at `p` ends or interrupts a plain run of
// a string: a quote, a backslash, a control character or a non-ASCII byte.
// (The "less than" test can also flag a byte above one that is really below
// 0x20; such a false alarm only sends the bytes the slow way.)
inline bool plain_block(const char* p) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    const std::uint64_t quote = v ^ (kOnes * '"');
    const std::uint64_t backslash = v ^ (kOnes * '\\');
    const std::uint64_t flagged =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((v - kOnes * 0x20) & ~v) | v;
    return (flagged & kHigh) == 0;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`
// (its first byte 0x80 or above) by the table of RFC 3629: no overlong
// forms, no surrogates, nothing beyond U+10FFFF. 0 when it is not one.
inline std::size_t utf8_sequence(const char* p, const char* end) noexcept {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const unsigned char c = at(0);
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return n;
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace marlin::json::detail
