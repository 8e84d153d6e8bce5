#include "core/text/utf8.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace marlin::text {

bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& value) noexcept {
    if (pos >= text.size()) return false;
    // ICU's decoder refuses overlong forms, surrogates and values above
    // U+10FFFF; the indexes are 64-bit, so a text of any size is read.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto next = static_cast<std::int64_t>(pos);
    const auto size = static_cast<std::int64_t>(text.size());
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): the increment is inside ICU's macro, as ICU means it.
    U8_NEXT(bytes, next, size, c);
    if (c < 0) return false;
    value = static_cast<char32_t>(c);
    pos = static_cast<std::size_t>(next);
    return true;
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    char32_t c = 0;
    while (pos < text.size()) {
        // Runs of ASCII are the common case in paths and keys.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!decode_utf8(text, pos, c)) {
            return false;
        }
    }
    return true;
}

void append_utf8(std::string& out, char32_t value) {
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        value = 0xFFFD;
    }
    char buffer[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(value));
    out.append(buffer, length);
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    char32_t c = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (decode_utf8(text, pos, c)) {
            out.append(text.substr(start, pos - start));
        } else {
            append_utf8(out, U'\uFFFD');
            ++pos;
        }
    }
    return out;
}

std::size_t count_scalar_values(std::string_view text) noexcept {
    std::size_t count = 0;
    std::size_t pos = 0;
    char32_t c = 0;
    while (pos < text.size()) {
        if (!decode_utf8(text, pos, c)) {
            ++pos;
        }
        ++count;
    }
    return count;
}

Expected<std::string> to_lower(std::string_view text) {
    // ICU passes ill-formed sequences through unchanged; a key built from
    // them would not be a Unicode text at all.
    if (!is_valid_utf8(text)) {
        return fail("text is not valid UTF-8");
    }
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale; a null locale would mean the process default.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    if (U_FAILURE(status)) {
        return fail("lower-case mapping failed");
    }
    return out;
}

char32_t fold_case_simple(char32_t value) noexcept {
    if (value < 0x80) {
        return (value >= 'A' && value <= 'Z') ? value + ('a' - 'A') : value;
    }
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(value), U_FOLD_CASE_DEFAULT));
}

bool is_white_space(char32_t value) noexcept {
    if (value < 0x80) {
        return value == ' ' || (value >= 0x09 && value <= 0x0D);
    }
    return u_isUWhiteSpace(static_cast<UChar32>(value)) != 0;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t c = 0;
        if (!decode_utf8(text, pos, c)) {
            pos = start + 1;
        } else if (is_white_space(c)) {
            continue;
        }
        if (!seen) {
            begin = start;
            seen = true;
        }
        end = pos;
    }
    return seen ? text.substr(begin, end - begin) : std::string_view{};
}

bool is_blank(std::string_view text) noexcept { return trim_white_space(text).empty(); }

}  // namespace marlin::text
