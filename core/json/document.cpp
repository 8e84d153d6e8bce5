/*
 * Builds the flat token tape of a document, reads single values from it, and converts between the
 * tape and a generic Value. Parsing checks the size and the first bytes, then lets the lexer fill
 * the tokens and the arena; from_value fills the same two stores by walking a Value. Cursors look
 * at tokens by index and leave them unchanged. Both conversions keep their open containers on an
 * explicit stack instead of recursing, and both rely on a container's payload being the index of
 * the first token after it. Text tokens hold raw addresses, so the arena must not grow once these
 * are set.
 */
#include "core/json/document.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "core/json/tape.hpp"
#include "core/text/wipe.hpp"

namespace marlin::json {

namespace detail {

// The old buffer is wiped and freed before the new one is taken over. The source is left null with
// zero sizes, so its destructor frees nothing and the buffer keeps a single owner.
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
        // The wipe covers size_ bytes, not capacity_, so bytes written at end() must have been
        // committed to be included. It has to come before the delete, while the memory is still
        // owned.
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
    // Allocating before anything is released means that a bad_alloc here leaves the arena with its
    // old contents.
    char* fresh = new char[capacity];
    if (size_ != 0) std::memcpy(fresh, data_, size_);
    // release() sets size_ to zero, so the used length is saved across the call.
    const std::size_t used = size_;
    release();
    data_ = fresh;
    size_ = used;
    capacity_ = capacity;
}

// Growth at least doubles the capacity, which keeps repeated appends cheap. With capacity 64 and
// size 60, appending 10 bytes exceeds the 4 left, so 128 is reserved, 60 is returned and the size
// becomes 70. An offset is returned because growth moves the buffer and would invalidate an
// address. For the same reason `bytes` must not point into this arena: the old buffer is gone
// before the copy.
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

// Token sizes and token indexes are 32 bits wide, so the length of the input is bounded before
// lexing.
constexpr std::size_t kMaxDocument = std::numeric_limits<std::uint32_t>::max() - 1;

// Shared by both public parse functions, which differ in `strings` alone. A document is returned
// when the lexer reports no error; otherwise the partly filled one is dropped here and its arena
// wiped.
Expected<Document> parse_document(std::string_view bytes, ReadOptions options, detail::Strings strings) {
    if (bytes.size() > kMaxDocument) return fail("too large");
    // Built by hand because fail() sets no offset, while this error points at byte 0.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(Error{"byte-order mark", {}, {}, {}, 0});
    try {
        Document doc = detail::TapeAccess::make();
        if (auto error = detail::lex_tape(detail::TapeAccess::tokens(doc), detail::TapeAccess::arena(doc), bytes,
                                          options.max_depth, strings)) {
            return std::unexpected(*error);
        }
        return doc;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

}  // namespace

Expected<Document> Document::parse(std::string_view bytes, ReadOptions options) {
    return parse_document(bytes, options, detail::Strings::copy);
}

Expected<Document> Document::parse_borrowing(std::string_view bytes, ReadOptions options) {
    return parse_document(bytes, options, detail::Strings::borrow);
}

// Containers are written in two steps: emit() pushes the token with a placeholder payload and a
// frame, and the loop fills in the payload once the last child is written. For {"a":[1,2]} the
// tokens are 0 object, 1 key, 2 array, 3 and 4 numbers; the array and then the object both get
// payload 5. Allocation failures leave this function as exceptions.
Document Document::from_value(const Value& value) {
    Document doc;
    auto& tokens = doc.tokens_;
    auto& arena = doc.arena_;
    struct Frame {
        const Value* container;
        std::size_t next;
        // An index and not a pointer, since `tokens` reallocates while the children are added.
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
                // The unsigned reading is tried first, so `negative` is left for values that do
                // not fit it. Their two's complement bits go into the payload: -1 is stored as 64
                // one bits.
                if (auto u = v.get_uint64()) {
                    tokens.push_back(Token{TokenKind::uint, 0, *u});
                } else {
                    tokens.push_back(Token{TokenKind::negative, 0, std::bit_cast<std::uint64_t>(*v.get_int64())});
                }
                break;
            case Kind::floating:
                if (const auto text = v.large_number_text()) {
                    const std::size_t offset = arena.append(*text);
                    // For now the payload is an offset into the arena; the last loop turns it into
                    // an address. The same holds for strings and keys.
                    tokens.push_back(Token{TokenKind::large_number, static_cast<std::uint32_t>(text->size()), offset});
                } else {
                    tokens.push_back(Token{TokenKind::floating, 0, std::bit_cast<std::uint64_t>(*v.get_double())});
                }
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
            // Everything inside the container has been written, so the current token count is the
            // index just past it. An empty container gets its own index plus one.
            tokens[top.token].payload = tokens.size();
            stack.pop_back();
            continue;
        }
        // The position moves on before emit() runs, because emit() may push a frame and invalidate
        // `top`.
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
    // The arena grew while it was filled: its texts get their addresses now.
    for (Token& t : tokens) {
        if (t.kind == TokenKind::string || t.kind == TokenKind::key || t.kind == TokenKind::large_number) {
            // From here on nothing may be appended to the arena. Moving the document is fine, as
            // the move hands over the buffer and the addresses stay the same.
            t.payload = reinterpret_cast<std::uintptr_t>(arena.data() + t.payload);
        }
    }
    return doc;
}

// The cursor points at the vector's buffer, not at the Document, which is why it survives a move
// of the document.
Cursor Document::root() const noexcept { return Cursor(tokens_.data(), 0); }

// Folds the finer token kinds into the public ones: the sign of an integer and the overflow of a
// large number are hidden here, and a key counts as a string.
Kind Cursor::kind() const noexcept {
    switch (token().kind) {
        case TokenKind::null: return Kind::null;
        case TokenKind::false_:
        case TokenKind::true_: return Kind::boolean;
        case TokenKind::uint:
        case TokenKind::negative: return Kind::integer;
        case TokenKind::floating:
        case TokenKind::large_number: return Kind::floating;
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

// Integers beyond 2^53 may round: 9007199254740993 reads as 9007199254740992. A large number has
// the right type but no finite double, hence "invalid value" and not "invalid type".
Expected<double> Cursor::get_double() const {
    const Token& t = token();
    switch (t.kind) {
        case TokenKind::floating: {
            // Infinite only in a tape made from a value that holds one.
            const double d = std::bit_cast<double>(t.payload);
            if (!std::isfinite(d)) return fail("invalid value", "a number");
            return d;
        }
        case TokenKind::large_number: return fail("invalid value", "a number");
        case TokenKind::uint: return static_cast<double>(t.payload);
        case TokenKind::negative: return static_cast<double>(std::bit_cast<std::int64_t>(t.payload));
        default: return fail("invalid type", "a number");
    }
}

// Key tokens are refused although kind() calls them strings; their text is reached through
// members(). The view refers to the token's text and copies nothing.
Expected<std::string_view> Cursor::get_string() const {
    const Token& t = token();
    if (t.kind != TokenKind::string) return fail("invalid type", "a string");
    return detail::text_of(t);
}

// The kind is checked first because the range takes its end from the payload, which is a token
// index in containers but a number or an address in other tokens.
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

// An open container during to_value(): where its value sits, the token index at which it closes,
// and for larger objects a map from key to member position. The map's keys are views of the
// document's text, so they do not depend on the members being built.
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
            // o.size() is the position a new member is about to take, so the map entry is right
            // once emplace_back below has run.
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

// One pass over the tokens of this value. Each value is first moved into its parent and then, if
// it is a container, opened as a frame at its final address, so children are built in place.
// Payloads are indexes into the whole tape, which lets a cursor on a nested value use the same
// comparisons as one on the root.
Value Cursor::to_value() const {
    Value root;
    std::vector<BuildFrame> stack;
    std::string_view key;
    const std::uint32_t end = detail::skip(tokens_, index_);
    for (std::uint32_t pos = index_; pos < end; ++pos) {
        while (!stack.empty() && pos == stack.back().end) stack.pop_back();
        // Frames ending at this position were popped just above. Several can close at once, as in
        // [[1],2], where the inner array ends when the token of 2 is reached, or [[[1]],2], where
        // two do.
        const Token& t = tokens_[pos];
        Value v;
        switch (t.kind) {
            // The key waits for the next token, which is its value. A container is inserted under
            // it before any inner key replaces it.
            case TokenKind::key: key = detail::text_of(t); continue;
            case TokenKind::null: break;
            case TokenKind::false_: v = Value(false); break;
            case TokenKind::true_: v = Value(true); break;
            case TokenKind::uint: v = Value(t.payload); break;
            case TokenKind::negative: v = Value(std::bit_cast<std::int64_t>(t.payload)); break;
            case TokenKind::floating: v = Value(std::bit_cast<double>(t.payload)); break;
            case TokenKind::large_number:
                // The lexer made the token only for such a number.
                v = Value::large_number(detail::text_of(t)).value_or(Value());
                break;
            case TokenKind::string: v = Value(detail::text_of(t)); break;
            case TokenKind::array: {
                Value::Array a;
                // Full capacity is needed up front: frames hold pointers to elements, and a
                // reallocation would leave them dangling.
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
            // An object of 16 members is searched linearly, one of 17 gets the map. The count
            // includes repeated keys.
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
