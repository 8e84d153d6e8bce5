// json::Document: one parsed JSON document as a flat token tape, and
// json::Cursor: a read position on one of its values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/kind.hpp"
#include "core/json/value.hpp"

namespace marlin::json {

struct ReadOptions {
    // Arrays and objects nested deeper than this reject the document (the
    // outermost container is level 1). 0: no limit; the parser needs no
    // stack for depth, so deep documents are safe either way.
    std::size_t max_depth = 0;
};

namespace detail {

// Where a parsed document keeps its strings without escapes: copied into its
// own wiped storage (Document::parse), or left in the bytes it was parsed
// from (Document::parse_borrowing).
enum class Strings : std::uint8_t { copy, borrow };

// `large_number`: a number beyond a double's range, kept as its lexeme.
enum class TokenKind : std::uint8_t {
    null,
    false_,
    true_,
    uint,
    negative,
    floating,
    large_number,
    string,
    key,
    array,
    object
};

// 16 bytes per token. Strings, keys and large numbers: `size` bytes at the
// address in `payload` (in the document's arena, or in the parsed bytes for
// a borrowing document). Arrays and objects: `size` elements or members,
// `payload` the index of the first token after the container, so that a
// value of any depth is skipped in one step. Other numbers: the value's bits
// in `payload`.
struct Token {
    TokenKind kind;
    std::uint32_t size;
    std::uint64_t payload;
};

// String storage of a document. Zeroed when the document is dropped (and
// when it grows), since answer bodies carry tokens.
class Arena {
public:
    Arena() noexcept = default;
    Arena(Arena&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Arena& operator=(Arena&& other) noexcept;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { release(); }

    void reserve(std::size_t capacity);
    // Returns the offset of the copy.
    std::size_t append(std::string_view bytes);
    // Room for `n` more bytes at end(), which commit() then keeps; the
    // caller reserved enough beforehand.
    char* end() noexcept { return data_ + size_; }
    void commit(std::size_t n) noexcept { size_ += n; }
    std::size_t capacity() const noexcept { return capacity_; }
    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    void release() noexcept;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

static_assert(sizeof(const char*) == sizeof(std::uint64_t), "a text's address is kept in a token's payload");

inline std::string_view text_of(const Token& t) noexcept { return {std::bit_cast<const char*>(t.payload), t.size}; }

inline std::uint32_t skip(const Token* tokens, std::uint32_t index) noexcept {
    const Token& t = tokens[index];
    return (t.kind == TokenKind::array || t.kind == TokenKind::object) ? static_cast<std::uint32_t>(t.payload)
                                                                       : index + 1;
}

struct TapeAccess;

}  // namespace detail

class Cursor;

// The result of Cursor::elements() and members(): an Expected whose `*`
// gives the range by value, so that `for (auto m : *cursor.members())`
// iterates a live range (a plain std::expected would hand out a reference
// into a temporary that is gone before the loop body runs).
template <class Range>
class Checked : public Expected<Range> {
public:
    using Expected<Range>::Expected;
    Range operator*() const noexcept { return Expected<Range>::operator*(); }
};

class Document {
public:
    // Exactly one JSON value with only space, tab, line feed or carriage
    // return around it; valid UTF-8; no byte-order mark.
    static Expected<Document> parse(std::string_view bytes, ReadOptions options = {});
    // The same, except that strings without escapes are views into `bytes`,
    // which must outlive the document (and its cursors and views): nothing
    // of them is copied. For documents that are not secret and are read
    // while their bytes are at hand (the manifest, the verification cache).
    static Expected<Document> parse_borrowing(std::string_view bytes, ReadOptions options = {});
    // The same tape built from a generic value (e.g. to read a record from an
    // already parsed answer). Strings are copied into the wiped arena.
    static Document from_value(const Value& value);

    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    // Valid while the document lives (also across moves of the document).
    Cursor root() const noexcept;

private:
    friend struct detail::TapeAccess;
    Document() = default;
    std::vector<detail::Token> tokens_;
    detail::Arena arena_;
};

// A read position on one value of a document. Cheap to copy; reading never
// moves it: elements() and members() give cursors on the children. Strings
// are views into the document's storage and live as long as the document.
class Cursor {
public:
    class Elements;
    class Members;
    struct Member;

    Kind kind() const noexcept;
    bool is_null() const noexcept { return token().kind == detail::TokenKind::null; }
    // Elements of an array, members of an object, else 0.
    std::size_t size() const noexcept;

    Expected<bool> get_bool() const;
    // Only from a JSON integer lexeme (no fraction, no exponent) within I's range.
    template <IntegerType I>
    Expected<I> get_integer() const;
    // Any number a double holds; integers convert (possibly rounding). A
    // number beyond a double's range is refused ("invalid value").
    Expected<double> get_double() const;
    Expected<std::string_view> get_string() const;
    // Ranges of cursors on the elements / of {key, cursor} members; refused
    // when the value is not an array / an object.
    Checked<Elements> elements() const;
    Checked<Members> members() const;
    // The whole value as a generic value.
    Value to_value() const;

    // Reads a T through its codec (core/json/codec.hpp) or its record
    // description (core/json/record.hpp).
    template <class T>
    Expected<T> read() const;

private:
    friend class Document;
    Cursor(const detail::Token* tokens, std::uint32_t index) noexcept : tokens_(tokens), index_(index) {}
    const detail::Token& token() const noexcept { return tokens_[index_]; }

    const detail::Token* tokens_;
    std::uint32_t index_;
};

struct Cursor::Member {
    std::string_view key;
    Cursor value;
};

class Cursor::Elements {
public:
    class iterator {
    public:
        Cursor operator*() const noexcept { return Cursor(tokens_, index_); }
        iterator& operator++() noexcept {
            index_ = detail::skip(tokens_, index_);
            return *this;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.index_ == b.index_; }

    private:
        friend class Elements;
        iterator(const detail::Token* t, std::uint32_t i) noexcept : tokens_(t), index_(i) {}
        const detail::Token* tokens_;
        std::uint32_t index_;
    };
    iterator begin() const noexcept { return iterator(array_.tokens_, array_.index_ + 1); }
    iterator end() const noexcept {
        return iterator(array_.tokens_, static_cast<std::uint32_t>(array_.token().payload));
    }
    std::size_t size() const noexcept { return array_.token().size; }

private:
    friend class Cursor;
    explicit Elements(Cursor array) noexcept : array_(array) {}
    Cursor array_;
};

class Cursor::Members {
public:
    class iterator {
    public:
        Member operator*() const noexcept {
            const detail::Token& k = tokens_[index_];
            return Member{detail::text_of(k), Cursor(tokens_, index_ + 1)};
        }
        iterator& operator++() noexcept {
            index_ = detail::skip(tokens_, index_ + 1);
            return *this;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.index_ == b.index_; }

    private:
        friend class Members;
        iterator(const detail::Token* t, std::uint32_t i) noexcept : tokens_(t), index_(i) {}
        const detail::Token* tokens_;
        std::uint32_t index_;
    };
    iterator begin() const noexcept { return iterator(object_.tokens_, object_.index_ + 1); }
    iterator end() const noexcept {
        return iterator(object_.tokens_, static_cast<std::uint32_t>(object_.token().payload));
    }
    std::size_t size() const noexcept { return object_.token().size; }

private:
    friend class Cursor;
    explicit Members(Cursor object) noexcept : object_(object) {}
    Cursor object_;
};

namespace detail {

template <IntegerType I>
constexpr std::string_view integer_name() noexcept {
    constexpr bool kS = std::is_signed_v<I>;
    switch (sizeof(I)) {
        case 1: return kS ? "i8" : "u8";
        case 2: return kS ? "i16" : "u16";
        case 4: return kS ? "i32" : "u32";
        default: return kS ? "i64" : "u64";
    }
}

}  // namespace detail

template <IntegerType I>
Expected<I> Cursor::get_integer() const {
    const detail::Token& t = token();
    if (t.kind == detail::TokenKind::uint) {
        if (std::in_range<I>(t.payload)) return static_cast<I>(t.payload);
        return fail("invalid value", detail::integer_name<I>());
    }
    if (t.kind == detail::TokenKind::negative) {
        const auto v = std::bit_cast<std::int64_t>(t.payload);
        if (std::in_range<I>(v)) return static_cast<I>(v);
        return fail("invalid value", detail::integer_name<I>());
    }
    // Fractions, exponents and integers beyond 64 bits all arrive here.
    return fail("invalid type", detail::integer_name<I>());
}

}  // namespace marlin::json
