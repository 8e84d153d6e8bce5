#include "core/text/utf8.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace marlin::text {

bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& value) noexcept {
    const std::size_t size = text.size();
    if (pos >= size) {
        return false;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        value = b0;
        ++pos;
        return true;
    }
    std::size_t length = 0;
    char32_t c = 0;
    // The bounds of the second byte exclude overlong forms, surrogates and
    // values above U+10FFFF in one place.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) {
            low = 0xA0;
        } else if (b0 == 0xED) {
            high = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F;
        }
    } else {
        return false;
    }
    if (size - pos < length) {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            return false;
        }
        c = (c << 6) | (b & 0x3F);
    }
    value = c;
    pos += length;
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
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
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
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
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
