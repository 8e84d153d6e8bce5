#include "core/json/document.hpp"

#include <cmath>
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

namespace detail {

Arena& Arena::operator=(Arena&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Arena::release() noexcept {
    if (data_ != nullptr) {
        wipe_bytes(data_, size_);
        delete[] data_;
        data_ = nullptr;
    }
    size_ = capacity_ = 0;
}

// Left uninitialised on purpose: only the used part is ever touched, and
// only that part is wiped.
void Arena::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    char* fresh = new char[capacity];
    if (size_ != 0) std::memcpy(fresh, data_, size_);
    const std::size_t used = size_;
    release();
    data_ = fresh;
    size_ = used;
    capacity_ = capacity;
}

std::size_t Arena::append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) reserve(std::max(capacity_ * 2, size_ + bytes.size()));
    const std::size_t offset = size_;
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return offset;
}

}  // namespace detail

namespace {

using detail::Token;
using detail::TokenKind;

// The lexer's own string buffer is of this type, so every block it gives up
// while growing is zeroed, and the handler zeros each string it is handed.
using SaxJson = nlohmann::basic_json<std::map, std::vector, SecretString>;

constexpr std::size_t kMaxDocument = std::numeric_limits<std::uint32_t>::max() - 1;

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
// bit per open container, and so does this handler (one index), so nesting
// costs no call stack.
class TapeHandler {
public:
    using string_t = SaxJson::string_t;

    // `overflowing`: the numbers that stand for an infinity in a document
    // whose overflowing numbers were neutralised.
    TapeHandler(std::vector<Token>& tokens, detail::Arena& arena, std::size_t max_depth,
                const std::vector<detail::OverflowingNumber>& overflowing)
        : tokens_(tokens), arena_(arena), max_depth_(max_depth), overflowing_(overflowing) {}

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
        count_element();
        text(TokenKind::string, s);
        return true;
    }
    bool binary(SaxJson::binary_t&) { return false; }
    bool key(string_t& s) {
        ++tokens_[open_.back()].size;
        text(TokenKind::key, s);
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

    // The next number is a neutralised overflowing one: it goes on the tape
    // as the infinity of its sign.
    bool overflowed() {
        const std::uint64_t ordinal = numbers_++;
        if (next_overflowing_ == overflowing_.size() || overflowing_[next_overflowing_].ordinal != ordinal) {
            return false;
        }
        const double infinity = overflowing_[next_overflowing_++].negative ? -HUGE_VAL : HUGE_VAL;
        scalar(TokenKind::floating, std::bit_cast<std::uint64_t>(infinity));
        return true;
    }

    void count_element() {
        if (!open_.empty()) {
            Token& parent = tokens_[open_.back()];
            if (parent.kind == TokenKind::array) ++parent.size;
        }
    }
    bool scalar(TokenKind kind, std::uint64_t payload) {
        count_element();
        tokens_.push_back(Token{kind, 0, payload});
        return true;
    }
    void text(TokenKind kind, string_t& s) {
        const std::size_t offset = arena_.append(std::string_view(s.data(), s.size()));
        tokens_.push_back(Token{kind, static_cast<std::uint32_t>(s.size()), offset});
        wipe_text(s);
    }
    bool open(TokenKind kind) {
        count_element();
        if (max_depth_ != 0 && open_.size() >= max_depth_) {
            error_ = Error{"too deep", {}, {}, {}, Error::no_offset};
            return false;
        }
        open_.push_back(static_cast<std::uint32_t>(tokens_.size()));
        tokens_.push_back(Token{kind, 0, 0});
        return true;
    }
    bool close() {
        tokens_[open_.back()].payload = tokens_.size();
        open_.pop_back();
        return true;
    }

    std::vector<Token>& tokens_;
    detail::Arena& arena_;
    std::size_t max_depth_;
    std::vector<std::uint32_t> open_;
    std::optional<Error> error_;
    bool number_overflow_ = false;
    const std::vector<detail::OverflowingNumber>& overflowing_;
    std::size_t next_overflowing_ = 0;
    std::uint64_t numbers_ = 0;
};

// At least as many tokens as the document makes, so that the tape never
// grows (a growth copies the whole tape and, for a moment, holds it twice).
// Every value and key but the outermost value follows one of these four
// bytes; the ones inside strings only make the bound looser.
std::size_t token_bound(std::string_view bytes) noexcept {
    std::size_t count = 1;
    for (const char c : bytes) count += static_cast<std::size_t>(c == ',' || c == ':' || c == '[' || c == '{');
    return count;
}

struct TapeOutcome {
    std::optional<Error> error;
    bool number_overflow = false;
};

TapeOutcome build_tape(std::vector<Token>& tokens, detail::Arena& arena, std::string_view bytes,
                       const ReadOptions& options, const std::vector<detail::OverflowingNumber>& overflowing) {
    tokens.clear();
    // Decoded strings are never longer than their lexemes, so the arena
    // never grows (and never copies a secret) while parsing.
    arena = detail::Arena();
    arena.reserve(bytes.size());
    tokens.reserve(token_bound(bytes));
    TapeHandler handler(tokens, arena, options.max_depth, overflowing);
    const bool ok = SaxJson::sax_parse(LexIterator(bytes.data()), LexIterator(bytes.data() + bytes.size()), &handler,
                                       SaxJson::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
    if (ok) return {};
    return TapeOutcome{handler.error().value_or(Error{"syntax error", {}, {}, {}, Error::no_offset}),
                       handler.number_overflow()};
}

}  // namespace

Expected<Document> Document::parse(std::string_view bytes, ReadOptions options) {
    if (bytes.size() > kMaxDocument) return fail("too large");
    // The parser would skip a byte-order mark by itself; it is not white space.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(Error{"byte-order mark", {}, {}, {}, 0});
    // The parser takes a NUL byte between tokens for the end of the input,
    // which would let anything after it through. A raw NUL is never valid
    // JSON (inside strings it must be escaped).
    if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(Error{"syntax error", {}, {}, {}, nul});
    }
    try {
        Document doc;
        TapeOutcome outcome = build_tape(doc.tokens_, doc.arena_, bytes, options, {});
        if (outcome.number_overflow) {
            // Rare, so paid only here: a second pass over a copy in which
            // every such number is a plain zero, put on the tape as an
            // infinity. A reader that wants the number refuses it then.
            const detail::NeutralisedNumbers neutralised = detail::neutralise_overflowing_numbers(bytes);
            outcome = build_tape(doc.tokens_, doc.arena_, neutralised.bytes, options, neutralised.numbers);
        }
        if (outcome.error) return std::unexpected(*outcome.error);
        return doc;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception&) {
        return fail("syntax error");
    }
}

Document Document::from_value(const Value& value) {
    Document doc;
    auto& tokens = doc.tokens_;
    auto& arena = doc.arena_;
    struct Frame {
        const Value* container;
        std::size_t next;
        std::uint32_t token;
    };
    std::vector<Frame> stack;
    auto emit = [&](const Value& v) {
        switch (v.kind()) {
            case Kind::null: tokens.push_back(Token{TokenKind::null, 0, 0}); break;
            case Kind::boolean:
                tokens.push_back(Token{*v.get_bool() ? TokenKind::true_ : TokenKind::false_, 0, 0});
                break;
            case Kind::integer:
                if (auto u = v.get_uint64()) {
                    tokens.push_back(Token{TokenKind::uint, 0, *u});
                } else {
                    tokens.push_back(Token{TokenKind::negative, 0, std::bit_cast<std::uint64_t>(*v.get_int64())});
                }
                break;
            case Kind::floating:
                tokens.push_back(Token{TokenKind::floating, 0, std::bit_cast<std::uint64_t>(*v.get_double())});
                break;
            case Kind::string: {
                const SecretString& s = *v.get_string();
                const std::size_t offset = arena.append(std::string_view(s.data(), s.size()));
                tokens.push_back(Token{TokenKind::string, static_cast<std::uint32_t>(s.size()), offset});
                break;
            }
            case Kind::array:
            case Kind::object:
                stack.push_back(Frame{&v, 0, static_cast<std::uint32_t>(tokens.size())});
                tokens.push_back(Token{v.is_array() ? TokenKind::array : TokenKind::object,
                                       static_cast<std::uint32_t>(v.size()), 0});
                break;
        }
    };
    emit(value);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.container->size()) {
            tokens[top.token].payload = tokens.size();
            stack.pop_back();
            continue;
        }
        const std::size_t i = top.next++;
        if (const auto* a = top.container->get_array()) {
            emit((*a)[i]);
        } else {
            const Value::Member& m = (*top.container->get_object())[i];
            const std::size_t offset = arena.append(std::string_view(m.key.data(), m.key.size()));
            tokens.push_back(Token{TokenKind::key, static_cast<std::uint32_t>(m.key.size()), offset});
            emit(m.value);  // may grow `stack`: `top` is not used after this
        }
    }
    return doc;
}

Cursor Document::root() const noexcept { return Cursor(tokens_.data(), arena_.data(), 0); }

Kind Cursor::kind() const noexcept {
    switch (token().kind) {
        case TokenKind::null: return Kind::null;
        case TokenKind::false_:
        case TokenKind::true_: return Kind::boolean;
        case TokenKind::uint:
        case TokenKind::negative: return Kind::integer;
        case TokenKind::floating: return Kind::floating;
        case TokenKind::string:
        case TokenKind::key: return Kind::string;
        case TokenKind::array: return Kind::array;
        case TokenKind::object: return Kind::object;
    }
    return Kind::null;
}

std::size_t Cursor::size() const noexcept {
    const Token& t = token();
    return (t.kind == TokenKind::array || t.kind == TokenKind::object) ? t.size : 0;
}

Expected<bool> Cursor::get_bool() const {
    switch (token().kind) {
        case TokenKind::true_: return true;
        case TokenKind::false_: return false;
        default: return fail("invalid type", "a boolean");
    }
}

Expected<double> Cursor::get_double() const {
    const Token& t = token();
    switch (t.kind) {
        case TokenKind::floating: {
            // Only a number beyond a double's range is infinite here.
            const double d = std::bit_cast<double>(t.payload);
            if (!std::isfinite(d)) return fail("invalid value", "a number");
            return d;
        }
        case TokenKind::uint: return static_cast<double>(t.payload);
        case TokenKind::negative: return static_cast<double>(std::bit_cast<std::int64_t>(t.payload));
        default: return fail("invalid type", "a number");
    }
}

Expected<std::string_view> Cursor::get_string() const {
    const Token& t = token();
    if (t.kind != TokenKind::string) return fail("invalid type", "a string");
    return text_of(t);
}

Checked<Cursor::Elements> Cursor::elements() const {
    if (token().kind != TokenKind::array) return fail("invalid type", "an array");
    return Elements(*this);
}

Checked<Cursor::Members> Cursor::members() const {
    if (token().kind != TokenKind::object) return fail("invalid type", "an object");
    return Members(*this);
}

namespace {

// Objects with more members than this get a key index while they are
// built, so that repeated keys cost no quadratic search.
constexpr std::uint32_t kIndexedObject = 16;

struct BuildFrame {
    Value* container;
    std::uint32_t end;
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index;

    // The container was reserved at its final size (an object's may end
    // smaller through repeated keys), so the returned slots stay put.
    Value* insert(std::string_view key, Value v) {
        if (auto* a = container->get_array()) {
            a->push_back(std::move(v));
            return &a->back();
        }
        Value::Object& o = *container->get_object();
        if (index) {
            auto [it, fresh] = index->try_emplace(key, o.size());
            if (!fresh) {
                o[it->second].value = std::move(v);
                return &o[it->second].value;
            }
        } else {
            for (Value::Member& m : o) {
                if (std::string_view(m.key.data(), m.key.size()) == key) {
                    m.value = std::move(v);
                    return &m.value;
                }
            }
        }
        o.emplace_back(key, std::move(v));
        return &o.back().value;
    }
};

}  // namespace

Value Cursor::to_value() const {
    Value root;
    std::vector<BuildFrame> stack;
    std::string_view key;
    const std::uint32_t end = detail::skip(tokens_, index_);
    for (std::uint32_t pos = index_; pos < end; ++pos) {
        while (!stack.empty() && pos == stack.back().end) stack.pop_back();
        const Token& t = tokens_[pos];
        Value v;
        switch (t.kind) {
            case TokenKind::key: key = text_of(t); continue;
            case TokenKind::null: break;
            case TokenKind::false_: v = Value(false); break;
            case TokenKind::true_: v = Value(true); break;
            case TokenKind::uint: v = Value(t.payload); break;
            case TokenKind::negative: v = Value(std::bit_cast<std::int64_t>(t.payload)); break;
            case TokenKind::floating: v = Value(std::bit_cast<double>(t.payload)); break;
            case TokenKind::string: v = Value(text_of(t)); break;
            case TokenKind::array: {
                Value::Array a;
                a.reserve(t.size);
                v = Value(std::move(a));
                break;
            }
            case TokenKind::object: {
                Value::Object o;
                o.reserve(t.size);
                v = Value(std::move(o));
                break;
            }
        }
        const bool container = t.kind == TokenKind::array || t.kind == TokenKind::object;
        Value* slot;
        if (stack.empty()) {
            root = std::move(v);
            slot = &root;
        } else {
            slot = stack.back().insert(key, std::move(v));
        }
        if (container) {
            BuildFrame frame{slot, static_cast<std::uint32_t>(t.payload), nullptr};
            if (t.kind == TokenKind::object && t.size > kIndexedObject) {
                frame.index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
                frame.index->reserve(t.size);
            }
            stack.push_back(std::move(frame));
        }
    }
    return root;
}

}  // namespace marlin::json
