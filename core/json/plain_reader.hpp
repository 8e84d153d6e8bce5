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
//
// A reader may also take its bytes piece by piece from a PlainSource, for
// documents too large to be wanted whole in memory. A view it hands out
// (a key, a string) then lasts only until its next step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/scan.hpp"

namespace marlin::json {

// Where a reader taking its document piece by piece gets the next bytes.
class PlainSource {
public:
    // Up to `room` next bytes into `into`; 0 at the end, or when reading
    // fails (the source keeps that to itself).
    virtual std::size_t read(char* into, std::size_t room) = 0;

protected:
    ~PlainSource() = default;
};

class PlainReader {
public:
    // A document the strict reader refuses for its size is never plain.
    explicit PlainReader(std::string_view bytes) noexcept
        : p_(bytes.data()), end_(bytes.size() <= UINT32_MAX - 1 ? bytes.data() + bytes.size() : bytes.data()) {}
    // The document from `source`, `chunk` bytes (at least 1) at a time;
    // a token longer than that is kept whole.
    PlainReader(PlainSource& source, std::size_t chunk)
        : source_(&source), chunk_(chunk == 0 ? 1 : chunk), buffer_(chunk_, '\0'), p_(buffer_.data()), end_(p_) {}
    PlainReader(const PlainReader&) = delete;
    PlainReader& operator=(const PlainReader&) = delete;

    // An object: `member(key)` reads the value of each member in turn and
    // returns false to give up.
    template <class Member>
    bool object(Member&& member) {
        if (!take('{')) return false;
        do {
            std::string_view key;
            if (!string(key) || !take_keeping(':', key) || !member(key)) return false;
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
    bool take(char c) {
        skip_space();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    // Takes exactly `text` when it comes next, byte for byte: no white space
    // is skipped before or inside it. Nothing is taken otherwise.
    bool take_exact(std::string_view text) {
        while (static_cast<std::size_t>(end_ - p_) < text.size() && more(p_)) {
        }
        if (static_cast<std::size_t>(end_ - p_) < text.size() ||
            std::char_traits<char>::compare(p_, text.data(), text.size()) != 0) {
            return false;
        }
        p_ += text.size();
        return true;
    }
    // Takes null when it comes next.
    bool take_null() {
        skip_space();
        while (end_ - p_ < 4 && more(p_)) {
        }
        if (end_ - p_ < 4 || std::string_view(p_, 4) != "null") return false;
        p_ += 4;
        return true;
    }

    // A string without escapes, as a view into the bytes (valid UTF-8, no
    // control characters).
    bool string(std::string_view& out) {
        if (!take('"')) return false;
        const char* start = p_;
        for (;;) {
            while (end_ - p_ >= 8 && detail::plain_block(p_)) p_ += 8;
            if (p_ == end_) {
                if (!more(start)) return false;
                continue;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c == '\\' || c < 0x20) return false;
            if (c < 0x80) {
                ++p_;
            } else {
                const std::size_t n = detail::utf8_sequence(p_, end_);
                if (n == 0) {
                    // A sequence cut at the end of a piece.
                    if (end_ - p_ < 4 && more(start)) continue;
                    return false;
                }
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
    bool unsigned_integer(std::uint64_t& out) {
        skip_space();
        const char* start = p_;
        std::uint64_t v = 0;
        do {
            while (p_ != end_ && detail::is_digit(*p_)) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                if (v > (UINT64_MAX - digit) / 10) return false;
                v = v * 10 + digit;
                ++p_;
            }
        } while (p_ == end_ && more(start));
        const auto digits = p_ - start;
        if (digits == 0 || (digits > 1 && *start == '0')) return false;
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        out = v;
        return true;
    }

    // Only white space is left.
    bool at_end() {
        skip_space();
        return p_ == end_;
    }

private:
    void skip_space() {
        do {
            while (p_ != end_ && detail::is_space(*p_)) ++p_;
        } while (p_ == end_ && more(p_));
    }

    // take(c) that keeps `kept`, a view handed out before, valid.
    bool take_keeping(char c, std::string_view& kept) {
        for (;;) {
            while (p_ != end_ && detail::is_space(*p_)) ++p_;
            if (p_ != end_) break;
            const char* keep = kept.data();
            if (!more(keep)) return false;
            kept = std::string_view(keep, kept.size());
        }
        if (*p_ != c) return false;
        ++p_;
        return true;
    }

    // The next piece of a source: the bytes from `keep` on stay (moved to
    // the front of the buffer, `keep` and the position moved with them).
    // False at the end, and always for a reader of whole bytes.
    bool more(const char*& keep) {
        if (source_ == nullptr) return false;
        return more_from_source(keep);
    }
    bool more_from_source(const char*& keep);

    PlainSource* source_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t total_ = 0;
    std::string buffer_;
    const char* p_;
    const char* end_;
};

inline bool PlainReader::more_from_source(const char*& keep) {
    const auto kept = static_cast<std::size_t>(end_ - keep);
    const auto at = static_cast<std::size_t>(p_ - keep);
    char* base = buffer_.data();
    if (kept != 0 && keep != base) std::char_traits<char>::move(base, keep, kept);
    // Grows only for a token longer than a piece.
    if (buffer_.size() - kept < chunk_) buffer_.resize(kept + chunk_);
    base = buffer_.data();
    std::size_t got = source_->read(base + kept, chunk_);
    // A document the strict reader refuses for its size is never plain.
    if (got > UINT32_MAX - 1 - total_) got = 0;
    total_ += got;
    keep = base;
    p_ = base + at;
    end_ = base + kept + got;
    return got != 0;
}

}  // namespace marlin::json
