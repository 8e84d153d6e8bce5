// json::PlainReader: a forward reader for documents in their plain form,
// straight into the records, without a token tape.
//
// The plain form is what a writer of such documents gives: objects, arrays,
// strings without escapes, unsigned integers, null. Every step returns false
// on anything else (an escape, another number, a syntax fault, and in the
// caller a key twice, an unknown key, a missing one, the array form of a
// record): the caller then reads the document with the strict reader, which
// gives the exact result or error. A plain read therefore never refuses a
// document; it only ever accepts, with the strict reader's result, what the
// strict reader accepts.
//
//   json::PlainReader r(bytes);
//   bool size = false;
//   const bool read = r.object([&](std::string_view key) {
//       if (key == "size") return json::PlainReader::once(size) && r.unsigned_integer(out.size);
//       return false;                                  // an unknown key: not plain
//   }) && size && r.at_end();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/scan.hpp"

namespace marlin::json {

class PlainReader {
public:
    // A document the strict reader refuses for its size is never plain.
    explicit PlainReader(std::string_view bytes) noexcept
        : p_(bytes.data()), end_(bytes.size() <= UINT32_MAX - 1 ? bytes.data() + bytes.size() : bytes.data()) {}

    // An object: `member(key)` reads the value of each member in turn and
    // returns false to give up.
    template <class Member>
    bool object(Member&& member) {
        if (!take('{')) return false;
        do {
            std::string_view key;
            if (!string(key) || !take(':') || !member(key)) return false;
        } while (take(','));
        return take('}');
    }
    // An array: `element()` reads each element.
    template <class Element>
    bool array(Element&& element) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            if (!element()) return false;
        } while (take(','));
        return take(']');
    }
    // For the keys of a record: true the first time only.
    static bool once(bool& seen) noexcept {
        if (seen) return false;
        seen = true;
        return true;
    }

    // Takes `c` after white space.
    bool take(char c) noexcept {
        skip_space();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    // Takes null when it comes next.
    bool take_null() noexcept {
        skip_space();
        if (end_ - p_ < 4 || std::string_view(p_, 4) != "null") return false;
        p_ += 4;
        return true;
    }

    // A string without escapes, as a view into the bytes (valid UTF-8, no
    // control characters).
    bool string(std::string_view& out) noexcept {
        if (!take('"')) return false;
        const char* const start = p_;
        for (;;) {
            while (end_ - p_ >= 8 && detail::plain_block(p_)) p_ += 8;
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c == '\\' || c < 0x20) return false;
            if (c < 0x80) {
                ++p_;
            } else {
                const std::size_t n = detail::utf8_sequence(p_, end_);
                if (n == 0) return false;
                p_ += n;
            }
        }
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }

    bool string(std::string& out) {
        std::string_view s;
        if (!string(s)) return false;
        out.assign(s);
        return true;
    }

    // A JSON integer without sign, fraction or exponent that fits 64 bits.
    bool unsigned_integer(std::uint64_t& out) noexcept {
        skip_space();
        const char* const start = p_;
        std::uint64_t v = 0;
        while (p_ != end_ && detail::is_digit(*p_)) {
            const auto digit = static_cast<std::uint64_t>(*p_ - '0');
            if (v > (UINT64_MAX - digit) / 10) return false;
            v = v * 10 + digit;
            ++p_;
        }
        const auto digits = p_ - start;
        if (digits == 0 || (digits > 1 && *start == '0')) return false;
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        out = v;
        return true;
    }

    // Only white space is left.
    bool at_end() noexcept {
        skip_space();
        return p_ == end_;
    }

private:
    void skip_space() noexcept {
        while (p_ != end_ && detail::is_space(*p_)) ++p_;
    }

    const char* p_;
    const char* end_;
};

}  // namespace marlin::json
