// The reader's lexer: one pass over the bytes straight onto the token tape,
// by the grammar of RFC 8259 and the rules of Document::parse. Strings are
// scanned eight bytes at a time until a byte needs a look.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/json/number_overflow.hpp"
#include "core/json/scan.hpp"
#include "core/json/tape.hpp"

namespace marlin::json::detail {
namespace {

constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Lexer {
public:
    Lexer(std::vector<Token>& tokens, Arena& arena, std::string_view bytes, std::size_t max_depth, Strings strings)
        : tape_(tokens, max_depth),
          arena_(arena),
          begin_(bytes.data()),
          p_(bytes.data()),
          end_(bytes.data() + bytes.size()),
          borrow_(strings == Strings::borrow) {}

    std::optional<Error> run() {
        enum class Next : std::uint8_t { value, after_value, key };
        Next next = Next::value;
        for (;;) {
            skip_space();
            switch (next) {
                case Next::value:
                    if (p_ == end_) return syntax();
                    switch (*p_) {
                        case '{':
                        case '[': {
                            const bool object = *p_ == '{';
                            if (!tape_.open(object ? TokenKind::object : TokenKind::array)) {
                                return TapeWriter::too_deep();
                            }
                            ++p_;
                            skip_space();
                            if (p_ != end_ && *p_ == (object ? '}' : ']')) {
                                ++p_;
                                tape_.close();
                                next = Next::after_value;
                            } else {
                                next = object ? Next::key : Next::value;
                            }
                            continue;
                        }
                        case '"':
                            if (!string(Text::value)) return syntax();
                            break;
                        case 't':
                            if (!literal("true", TokenKind::true_)) return syntax();
                            break;
                        case 'f':
                            if (!literal("false", TokenKind::false_)) return syntax();
                            break;
                        case 'n':
                            if (!literal("null", TokenKind::null)) return syntax();
                            break;
                        default:
                            if (!number()) return syntax();
                            break;
                    }
                    next = Next::after_value;
                    continue;
                case Next::after_value: {
                    if (tape_.closed()) {
                        if (p_ != end_) return syntax();
                        return std::nullopt;
                    }
                    if (p_ == end_) return syntax();
                    const bool object = tape_.in_object();
                    if (*p_ == ',') {
                        ++p_;
                        next = object ? Next::key : Next::value;
                    } else if (*p_ == (object ? '}' : ']')) {
                        ++p_;
                        tape_.close();
                    } else {
                        return syntax();
                    }
                    continue;
                }
                case Next::key:
                    if (p_ == end_ || *p_ != '"') return syntax();
                    if (!string(Text::key)) return syntax();
                    skip_space();
                    if (p_ == end_ || *p_ != ':') return syntax();
                    ++p_;
                    next = Next::value;
                    continue;
            }
        }
    }

private:
    Error syntax() const noexcept { return Error{"syntax error", {}, {}, {}, static_cast<std::size_t>(p_ - begin_)}; }

    void skip_space() noexcept {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

    bool literal(std::string_view word, TokenKind kind) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        p_ += word.size();
        tape_.scalar(kind, 0);
        return true;
    }

    // One encoded character of two to four bytes at p_; p_ moves past it.
    bool multibyte() noexcept {
        const std::size_t n = utf8_sequence(p_, end_);
        p_ += n;
        return n != 0;
    }

    // What a string at p_ is.
    enum class Text : std::uint8_t { value, key };

    void put_text(Text what, const char* text, std::size_t size) {
        if (what == Text::key) {
            tape_.key(text, size);
        } else {
            tape_.string(text, size);
        }
    }

    // A string or a key at p_ (its opening quote).
    bool string(Text what) {
        const char* const start = ++p_;
        for (;;) {
            while (end_ - p_ >= 8 && plain_block(p_)) p_ += 8;
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c == '\\') return escaped_string(what, start);
            if (c < 0x20) return false;
            if (c < 0x80) {
                ++p_;
            } else if (!multibyte()) {
                return false;
            }
        }
        const auto size = static_cast<std::size_t>(p_ - start);
        const char* text = start;
        if (!borrow_) {
            // Reserved for the whole document: nothing moves.
            char* out = arena_.end();
            if (size != 0) std::memcpy(out, start, size);
            arena_.commit(size);
            text = out;
        }
        ++p_;
        put_text(what, text, size);
        return true;
    }

    // The rest of a string whose first escape is at p_; its plain start is
    // [start, p_). Decoded into the arena, which is never longer than the
    // lexemes it holds.
    bool escaped_string(Text what, const char* start) {
        if (arena_.capacity() == 0) {
            // A borrowing document's first escape: every later decoded
            // string fits in what is left of the bytes, so the arena never
            // moves a text the tape already points to.
            arena_.reserve(static_cast<std::size_t>(end_ - start));
        }
        char* const first = arena_.end();
        char* out = first;
        const auto plain = static_cast<std::size_t>(p_ - start);
        if (plain != 0) std::memcpy(out, start, plain);
        out += plain;
        for (;;) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c == '\\') {
                if (!escape(out)) return false;
                continue;
            }
            if (c < 0x20) return false;
            if (c < 0x80) {
                *out++ = static_cast<char>(c);
                ++p_;
                continue;
            }
            const char* from = p_;
            if (!multibyte()) return false;
            while (from != p_) *out++ = *from++;
        }
        ++p_;
        const auto size = static_cast<std::size_t>(out - first);
        arena_.commit(size);
        put_text(what, first, size);
        return true;
    }

    // Four hexadecimal digits after "\u" at p_.
    bool hex4(std::uint32_t& unit) noexcept {
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
        unit = 0;
        for (int i = 2; i < 6; ++i) {
            const int h = hex_value(p_[i]);
            if (h < 0) return false;
            unit = unit << 4 | static_cast<std::uint32_t>(h);
        }
        p_ += 6;
        return true;
    }

    bool escape(char*& out) noexcept {
        if (end_ - p_ < 2) return false;
        char decoded;
        switch (p_[1]) {
            case '"': decoded = '"'; break;
            case '\\': decoded = '\\'; break;
            case '/': decoded = '/'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u': return unicode_escape(out);
            default: return false;
        }
        *out++ = decoded;
        p_ += 2;
        return true;
    }

    // "\uXXXX", or a pair of them for a character beyond the first plane;
    // a surrogate without its partner is refused.
    bool unicode_escape(char*& out) noexcept {
        std::uint32_t code;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        const auto put = [&](std::uint32_t byte) { *out++ = static_cast<char>(byte); };
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | code >> 6);
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | code >> 12);
            put(0x80 | (code >> 6 & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | code >> 18);
            put(0x80 | (code >> 12 & 0x3F));
            put(0x80 | (code >> 6 & 0x3F));
            put(0x80 | (code & 0x3F));
        }
        return true;
    }

    // A number at p_. Integer lexemes within 64 bits become integers (a
    // minus zero the integer zero); one beyond a double's range keeps its
    // lexeme; every other number is a double (one too small for a double
    // a zero of its sign).
    bool number() {
        const char* const start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !is_digit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            const char* digits = p_;
            while (p_ != end_ && is_digit(*p_)) ++p_;
            if (p_ == digits) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* digits = p_;
            while (p_ != end_ && is_digit(*p_)) ++p_;
            if (p_ == digits) return false;
        }
        if (integral) {
            const char* digits = start + (negative ? 1 : 0);
            std::uint64_t magnitude = 0;
            bool fits;
            if (p_ - digits <= 19) {
                for (const char* d = digits; d != p_; ++d) magnitude = magnitude * 10 + static_cast<unsigned>(*d - '0');
                fits = true;
            } else {
                fits = std::from_chars(digits, p_, magnitude).ec == std::errc();
            }
            if (fits && !negative) {
                tape_.scalar(TokenKind::uint, magnitude);
                return true;
            }
            constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
            if (fits && magnitude == 0) {
                tape_.scalar(TokenKind::uint, 0);
                return true;
            }
            if (fits && magnitude <= kMinMagnitude) {
                tape_.scalar(TokenKind::negative, ~magnitude + 1);
                return true;
            }
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(start, p_, value);
        const std::string_view lexeme(start, static_cast<std::size_t>(p_ - start));
        if (ec == std::errc::result_out_of_range) {
            if (overflows(lexeme)) {
                large_number(lexeme);
                return true;
            }
            value = negative ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != p_) {
            return false;
        }
        tape_.scalar(TokenKind::floating, std::bit_cast<std::uint64_t>(value));
        return true;
    }

    void large_number(std::string_view lexeme) {
        const char* text = lexeme.data();
        if (!borrow_) {
            // Reserved for the whole document: nothing moves.
            char* out = arena_.end();
            std::memcpy(out, lexeme.data(), lexeme.size());
            arena_.commit(lexeme.size());
            text = out;
        }
        tape_.large_number(text, lexeme.size());
    }

    TapeWriter tape_;
    Arena& arena_;
    const char* const begin_;
    const char* p_;
    const char* const end_;
    const bool borrow_;
};

}  // namespace

std::size_t token_bound(std::string_view bytes) noexcept {
    // Every value and key but the outermost value follows one of these four
    // bytes; the ones inside strings only make the bound looser.
    std::size_t count = 1;
    for (const char c : bytes) count += static_cast<std::size_t>(c == ',' || c == ':' || c == '[' || c == '{');
    return count;
}

std::optional<Error> lex_tape(std::vector<Token>& tokens, Arena& arena, std::string_view bytes, std::size_t max_depth,
                              Strings strings) {
    tokens.clear();
    arena = Arena();
    // Decoded strings are never longer than their lexemes, so an arena of
    // the document's size never grows (and never copies a secret).
    if (strings == Strings::copy) arena.reserve(bytes.size());
    tokens.reserve(token_bound(bytes));
    return Lexer(tokens, arena, bytes, max_depth, strings).run();
}

}  // namespace marlin::json::detail
