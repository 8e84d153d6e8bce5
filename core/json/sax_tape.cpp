#include "core/json/tape.hpp"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <ios>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/json/number_overflow.hpp"
#include "core/text/wipe.hpp"

// The parser's lexer keeps the raw characters of the token it is reading in
// a std::vector of the input's character type, for its error messages; that
// vector grows to the longest token, so its blocks would go back to the heap
// holding pieces of tokens. The input is therefore handed over as bytes of a
// type of our own, whose allocator wipes every block it releases. (A string
// that fails to lex still has its text copied into the parser's error
// message, which is built in plain strings out of our reach.)
namespace marlin::json {
namespace {
enum class LexByte : unsigned char {};
}  // namespace
}  // namespace marlin::json

template <>
struct std::char_traits<marlin::json::LexByte> {
    using char_type = marlin::json::LexByte;
    using int_type = int;
    using off_type = std::streamoff;
    using pos_type = std::streampos;
    using state_type = std::mbstate_t;

    static constexpr void assign(char_type& r, const char_type& a) noexcept { r = a; }
    static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
    static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }
    static constexpr int compare(const char_type* a, const char_type* b, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        }
        return 0;
    }
    static constexpr std::size_t length(const char_type* s) noexcept {
        std::size_t n = 0;
        while (s[n] != char_type{}) ++n;
        return n;
    }
    static constexpr const char_type* find(const char_type* s, std::size_t n, const char_type& c) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] == c) return s + i;
        }
        return nullptr;
    }
    static char_type* move(char_type* d, const char_type* s, std::size_t n) noexcept {
        if (n != 0) std::memmove(d, s, n);
        return d;
    }
    static char_type* copy(char_type* d, const char_type* s, std::size_t n) noexcept {
        if (n != 0) std::memcpy(d, s, n);
        return d;
    }
    static char_type* assign(char_type* d, std::size_t n, char_type c) noexcept {
        if (n != 0) std::memset(d, static_cast<unsigned char>(c), n);
        return d;
    }
    static constexpr int_type eof() noexcept { return -1; }
    static constexpr int_type not_eof(int_type i) noexcept { return i == eof() ? 0 : i; }
    static constexpr char_type to_char_type(int_type i) noexcept { return static_cast<char_type>(i); }
    static constexpr int_type to_int_type(char_type c) noexcept { return static_cast<unsigned char>(c); }
    static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
};

template <>
struct std::allocator<marlin::json::LexByte> {
    using value_type = marlin::json::LexByte;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    constexpr allocator() noexcept = default;
    template <class U>
    constexpr allocator(const allocator<U>&) noexcept {}

    value_type* allocate(std::size_t n) { return static_cast<value_type*>(::operator new(n)); }
    void deallocate(value_type* p, std::size_t n) noexcept {
        marlin::wipe_bytes(p, n);
        ::operator delete(p);
    }
    // Required of an allocator; the containers here never compare theirs.
    [[maybe_unused]] friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};

namespace marlin::json {

namespace {

using detail::Token;
using detail::TokenKind;

// The lexer's own string buffer is of this type, so every block it gives up
// while growing is zeroed, and the handler zeros each string it is handed.
using SaxJson = nlohmann::basic_json<std::map, std::vector, SecretString>;

// The document's bytes as LexByte values (see the top of this file).
class LexIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = LexByte;
    using difference_type = std::ptrdiff_t;
    using pointer = const LexByte*;
    using reference = LexByte;

    explicit LexIterator(const char* p) noexcept : p_(p) {}
    LexByte operator*() const noexcept { return static_cast<LexByte>(static_cast<unsigned char>(*p_)); }
    LexIterator& operator++() noexcept {
        ++p_;
        return *this;
    }
    LexIterator operator++(int) noexcept {
        LexIterator old = *this;
        ++p_;
        return old;
    }
    friend bool operator==(LexIterator a, LexIterator b) noexcept { return a.p_ == b.p_; }

private:
    const char* p_;
};

// Turns the parser's events into the tape. The parser itself keeps only one
// bit per open container, and the tape one index, so nesting costs no call
// stack.
class TapeHandler {
public:
    using string_t = SaxJson::string_t;

    // `overflowing`: the numbers of `original` that were neutralised in
    // the bytes being parsed; each goes on the tape as its lexeme.
    TapeHandler(std::vector<Token>& tokens, detail::Arena& arena, std::size_t max_depth, std::string_view original,
                const std::vector<detail::OverflowingNumber>& overflowing)
        : tape_(tokens, max_depth), arena_(arena), original_(original), overflowing_(overflowing) {}

    bool null() { return scalar(TokenKind::null, 0); }
    bool boolean(bool b) { return scalar(b ? TokenKind::true_ : TokenKind::false_, 0); }
    // Only lexemes with a minus sign come here; "-0" is the integer 0.
    bool number_integer(SaxJson::number_integer_t v) {
        if (overflowed()) return true;
        return scalar(v < 0 ? TokenKind::negative : TokenKind::uint, std::bit_cast<std::uint64_t>(v));
    }
    bool number_unsigned(SaxJson::number_unsigned_t v) {
        if (overflowed()) return true;
        return scalar(TokenKind::uint, v);
    }
    // Fractions, exponents and integers beyond 64 bits. (Templated: the
    // binary formats that share this interface pass other string types.)
    template <class Lexeme>
    bool number_float(SaxJson::number_float_t v, const Lexeme&) {
        if (overflowed()) return true;
        return scalar(TokenKind::floating, std::bit_cast<std::uint64_t>(v));
    }
    bool string(string_t& s) {
        const std::size_t size = s.size();
        tape_.string(copy(s), size);
        return true;
    }
    bool binary(SaxJson::binary_t&) { return false; }
    bool key(string_t& s) {
        const std::size_t size = s.size();
        tape_.key(copy(s), size);
        return true;
    }
    bool start_object(std::size_t) { return open(TokenKind::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(TokenKind::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        // The parser's message quotes the offending token, which may be part
        // of a secret: only the position is kept.
        if (!error_) error_ = Error{"syntax error", {}, {}, {}, position};
        number_overflow_ = e.id == kNumberOverflow;
        return false;
    }

    const std::optional<Error>& error() const noexcept { return error_; }
    // The parse stopped at a grammatical number whose double is infinite.
    bool number_overflow() const noexcept { return number_overflow_; }

private:
    // nlohmann's error id for a number whose double would be infinite.
    static constexpr int kNumberOverflow = 406;

    // The next number is a neutralised overflowing one: its lexeme goes on
    // the tape.
    bool overflowed() {
        const std::uint64_t ordinal = numbers_++;
        if (next_overflowing_ == overflowing_.size() || overflowing_[next_overflowing_].ordinal != ordinal) {
            return false;
        }
        const detail::OverflowingNumber& number = overflowing_[next_overflowing_++];
        const std::string_view lexeme = original_.substr(number.offset, number.length);
        const std::size_t offset = arena_.append(lexeme);
        tape_.large_number(arena_.data() + offset, lexeme.size());
        return true;
    }

    bool scalar(TokenKind kind, std::uint64_t payload) {
        tape_.scalar(kind, payload);
        return true;
    }
    // The arena was reserved for the whole document: addresses stay.
    const char* copy(string_t& s) {
        const std::size_t offset = arena_.append(std::string_view(s.data(), s.size()));
        wipe_text(s);
        return arena_.data() + offset;
    }
    bool open(TokenKind kind) {
        if (tape_.open(kind)) return true;
        error_ = detail::TapeWriter::too_deep();
        return false;
    }
    bool close() {
        tape_.close();
        return true;
    }

    detail::TapeWriter tape_;
    detail::Arena& arena_;
    std::string_view original_;
    std::optional<Error> error_;
    bool number_overflow_ = false;
    const std::vector<detail::OverflowingNumber>& overflowing_;
    std::size_t next_overflowing_ = 0;
    std::uint64_t numbers_ = 0;
};

struct TapeOutcome {
    std::optional<Error> error;
    bool number_overflow = false;
};

TapeOutcome build_tape(std::vector<Token>& tokens, detail::Arena& arena, std::string_view bytes,
                       const ReadOptions& options, std::string_view original = {},
                       const std::vector<detail::OverflowingNumber>& overflowing = {}) {
    tokens.clear();
    // Decoded strings are never longer than their lexemes, so the arena
    // never grows (and never copies a secret) while parsing.
    arena = detail::Arena();
    arena.reserve(bytes.size());
    tokens.reserve(detail::token_bound(bytes));
    TapeHandler handler(tokens, arena, options.max_depth, original, overflowing);
    const bool ok = SaxJson::sax_parse(LexIterator(bytes.data()), LexIterator(bytes.data() + bytes.size()), &handler,
                                       SaxJson::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
    if (ok) return {};
    return TapeOutcome{handler.error().value_or(Error{"syntax error", {}, {}, {}, Error::kNoOffset}),
                       handler.number_overflow()};
}

}  // namespace

namespace detail {

Expected<Document> parse_with_sax(std::string_view bytes, ReadOptions options) {
    // The parser takes a NUL byte between tokens for the end of the input,
    // which would let anything after it through. A raw NUL is never valid
    // JSON (inside strings it must be escaped).
    if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(Error{"syntax error", {}, {}, {}, nul});
    }
    try {
        Document doc = TapeAccess::make();
        auto& tokens = TapeAccess::tokens(doc);
        auto& arena = TapeAccess::arena(doc);
        TapeOutcome outcome = build_tape(tokens, arena, bytes, options);
        if (outcome.number_overflow) {
            // Rare, so paid only here: a second pass over a copy in which
            // every such number is a plain zero, put on the tape as its
            // lexeme. A reader that wants a double refuses it then.
            const NeutralisedNumbers neutralised = neutralise_overflowing_numbers(bytes);
            outcome = build_tape(tokens, arena, neutralised.bytes, options, bytes, neutralised.numbers);
        }
        if (outcome.error) return std::unexpected(*outcome.error);
        return doc;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception&) {
        return fail("syntax error");
    }
}

}  // namespace detail
}  // namespace marlin::json
