/*
 * Holds a JSON value as one alternative of a variant and builds, reads, copies, compares and
 * clears trees of such values. Operations over a whole tree keep their own work list on the heap,
 * so deep nesting costs no call stack. They deal with scalar children on the spot and queue just
 * the containers that have children. Move assignment and destruction both go through release(),
 * which takes the old tree apart. Asking for a scalar of the wrong kind gives an empty optional,
 * while set and push_back replace a value of the wrong kind with a fresh container.
 */
#include "core/json/value.hpp"

#include <cmath>
#include <type_traits>
#include <utility>

#include "core/json/number_overflow.hpp"

namespace marlin::json {

namespace {

// Decides what goes on a work list. Scalars and empty containers answer false, since nothing below
// them is left to visit.
bool is_filled_container(const Value& v) noexcept {
    if (const auto* a = v.get_array()) return !a->empty();
    if (const auto* o = v.get_object()) return !o->empty();
    return false;
}

// A copy of a scalar, or an empty container of the same kind.
Value shallow_copy(const Value& v) {
    switch (v.kind()) {
        case Kind::null: return Value();
        case Kind::boolean: return Value(*v.get_bool());
        case Kind::integer:
            // Unsigned is tried first because get_int64 is empty from 2^63 upwards. Once it fails,
            // the value is held as signed and the next dereference has something to read.
            if (auto u = v.get_uint64()) return Value(*u);
            return Value(*v.get_int64());
        case Kind::floating:
            // A large number must keep its lexeme: get_double would reduce it to an infinity. The
            // text passed the same tests when large_number stored it, so the optional is filled.
            if (const auto text = v.large_number_text()) return *Value::large_number(*text);
            return Value(*v.get_double());
        case Kind::string: return Value(SecretString(*v.get_string()));
        case Kind::array: return Value::array();
        case Kind::object: return Value::object();
    }
    return Value();
}

// For containers this compares just kind and size; operator== walks the children. Kinds must match
// first, so the integer 1 and the floating 1.0 differ.
bool same_scalar(const Value& a, const Value& b) noexcept {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::null: return true;
        case Kind::boolean: return a.get_bool() == b.get_bool();
        // Both views are needed. For -1 and -2 the unsigned ones are both empty and so equal, and
        // the signed ones tell them apart; from 2^63 upwards it is the other way round.
        case Kind::integer: return a.get_uint64() == b.get_uint64() && a.get_int64() == b.get_int64();
        case Kind::floating:
            // Compared as text, because get_double gives the same infinity for 1e400 and 1e500. It
            // follows that 1e400 and 10e399 are unequal, though they name the same number.
            if (a.large_number_text() || b.large_number_text()) return a.large_number_text() == b.large_number_text();
            return *a.get_double() == *b.get_double();
        case Kind::string: return *a.get_string() == *b.get_string();
        case Kind::array:
        case Kind::object: return a.size() == b.size();
    }
    return false;
}

}  // namespace

Value::Member::Member(Member&& other) noexcept : key(std::move(other.key)), value(std::move(other.value)) {
    // Moving a short string can leave its characters behind in the source's own buffer, so the
    // source is wiped as well.
    wipe_text(other.key);
}

Value::Member& Value::Member::operator=(Member&& other) noexcept {
    if (this != &other) {
        // Wiped before the assignment, which may free or reuse the old buffer with the text still
        // in it.
        wipe_text(key);
        key = std::move(other.key);
        wipe_text(other.key);
        // Must stay last. If `other` lives inside this member's value, this assignment destroys
        // it, and its key could no longer be read.
        value = std::move(other.value);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // `other` may live inside this value: take it out before the old
        // content goes.
        Value incoming(std::move(other));
        release();
        // The moved-from string, if there was one, stays in `incoming`, whose destructor wipes it.
        v_ = std::move(incoming.v_);
    }
    return *this;
}

Value::~Value() { release(); }

// Children that are filled containers are moved to a work list and their
// parents emptied, so no destructor ever runs more than one level deep.
void Value::release() noexcept {
    if (auto* s = std::get_if<SecretString>(&v_)) {
        wipe_text(*s);
        return;
    }
    // Other scalars and empty containers leave here, before the work list is set up.
    if (!is_filled_container(*this)) return;
    std::vector<Value> pending;
    auto empty_out = [&pending](Value& v) {
        if (auto* a = v.get_array()) {
            for (Value& child : *a) {
                // The child left behind is an empty container, so its destructor in clear()
                // returns at once. For [[1,[2]]], the inner [1,[2]] is queued first, and [2] only
                // when that one is emptied in turn.
                if (is_filled_container(child)) pending.push_back(std::move(child));
            }
            a->clear();
        } else if (auto* o = v.get_object()) {
            for (Member& m : *o) {
                if (is_filled_container(m.value)) pending.push_back(std::move(m.value));
            }
            o->clear();
        }
    };
    empty_out(*this);
    while (!pending.empty()) {
        // Moved out, not used in place: empty_out may append to `pending`, and growth would
        // relocate the element being emptied.
        Value v = std::move(pending.back());
        pending.pop_back();
        empty_out(v);
    }
}

// Copies level by level: a container's children are first made as shallow copies, then the filled
// ones are queued as pairs of source and unfilled copy.
Value Value::clone() const {
    Value out = shallow_copy(*this);
    std::vector<std::pair<const Value*, Value*>> work;
    if (is_filled_container(*this)) work.emplace_back(this, &out);
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        if (const auto* a = from->get_array()) {
            Array& dst = *to->get_array();
            dst.reserve(a->size());
            for (const Value& child : *a) dst.push_back(shallow_copy(child));
            // A second loop, so that pointers into `dst` are taken only once it has its final size
            // and its elements no longer move.
            for (std::size_t i = 0; i < a->size(); ++i) {
                if (is_filled_container((*a)[i])) work.emplace_back(&(*a)[i], &dst[i]);
            }
        } else if (const auto* o = from->get_object()) {
            Object& dst = *to->get_object();
            dst.reserve(o->size());
            for (const Member& m : *o) dst.emplace_back(SecretString(m.key), shallow_copy(m.value));
            for (std::size_t i = 0; i < o->size(); ++i) {
                if (is_filled_container((*o)[i].value)) work.emplace_back(&(*o)[i].value, &dst[i].value);
            }
        }
    }
    return out;
}

// Accepts only a well-formed number beyond the range of a double: 1e400 is kept, while 1e10 and 01
// give nullopt. The grammar is checked first, so overflows() sees nothing malformed.
std::optional<Value> Value::large_number(std::string_view lexeme) {
    if (!detail::is_json_number(lexeme) || !detail::overflows(lexeme)) return std::nullopt;
    Value v;
    v.v_ = LargeNumber{std::string(lexeme)};
    return v;
}

Kind Value::kind() const noexcept {
    // Tested alternative by alternative: std::visit may throw, this may not.
    if (std::holds_alternative<std::monostate>(v_)) return Kind::null;
    if (std::holds_alternative<bool>(v_)) return Kind::boolean;
    if (is_integer()) return Kind::integer;
    if (std::holds_alternative<double>(v_) || std::holds_alternative<LargeNumber>(v_)) return Kind::floating;
    if (std::holds_alternative<SecretString>(v_)) return Kind::string;
    if (std::holds_alternative<Array>(v_)) return Kind::array;
    // Reached by elimination: an alternative added to the variant without a test above would be
    // reported as an object.
    return Kind::object;
}

bool Value::is_integer() const noexcept {
    return std::holds_alternative<std::uint64_t>(v_) || std::holds_alternative<std::int64_t>(v_);
}

std::optional<bool> Value::get_bool() const noexcept {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::get_uint64() const noexcept {
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    return std::nullopt;
}

// A value stored as unsigned is also given here when it fits: 5 is, 2^63 is not. get_uint64 does
// no such conversion from signed.
std::optional<std::int64_t> Value::get_int64() const noexcept {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&v_); u && std::in_range<std::int64_t>(*u)) {
        return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. A large number
// becomes an infinity of its sign; front() relies on its text being non-empty, as the grammar
// check ensures.
std::optional<double> Value::get_double() const noexcept {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (const auto* n = std::get_if<LargeNumber>(&v_)) return n->text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return std::nullopt;
}

std::optional<std::string_view> Value::large_number_text() const noexcept {
    if (const auto* n = std::get_if<LargeNumber>(&v_)) return std::string_view(n->text);
    return std::nullopt;
}

// Counts elements or members; a string gives 0, not its length.
std::size_t Value::size() const noexcept {
    if (const auto* a = get_array()) return a->size();
    if (const auto* o = get_object()) return o->size();
    return 0;
}

// A linear search in member order, so with duplicate keys the first one wins. Null means either no
// such key or not an object.
const Value* Value::find(std::string_view key) const noexcept {
    if (const auto* o = get_object()) {
        for (const Member& m : *o) {
            if (std::string_view(m.key) == key) return &m.value;
        }
    }
    return nullptr;
}

// as_const picks the const overload; without it this function would call itself forever.
Value* Value::find(std::string_view key) noexcept { return const_cast<Value*>(std::as_const(*this).find(key)); }

// An existing key keeps its place and gets the new value; a new key goes to the end. The reference
// returned may dangle once a later insertion makes the list grow.
Value& Value::set(std::string_view key, Value value) {
    if (!is_object()) *this = Value::object();
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    Object& o = *get_object();
    o.emplace_back(key, std::move(value));
    return o.back().value;
}

Value& Value::push_back(Value value) {
    if (!is_array()) *this = Value::array();
    Array& a = *get_array();
    a.push_back(std::move(value));
    return a.back();
}

// Wipes strings and keys in place and removes no element, so the queued pointers stay valid
// throughout the walk.
void Value::wipe() noexcept {
    std::vector<Value*> work;
    auto visit = [&work](Value& v) {
        if (auto* s = v.get_string()) {
            wipe_text(*s);
        } else if (auto* a = v.get_array()) {
            for (Value& child : *a) {
                if (child.is_string()) {
                    wipe_text(*child.get_string());
                } else if (is_filled_container(child)) {
                    work.push_back(&child);
                }
            }
        } else if (auto* o = v.get_object()) {
            for (Member& m : *o) {
                wipe_text(m.key);
                if (m.value.is_string()) {
                    wipe_text(*m.value.get_string());
                } else if (is_filled_container(m.value)) {
                    work.push_back(&m.value);
                }
            }
        }
    };
    visit(*this);
    while (!work.empty()) {
        Value* v = work.back();
        work.pop_back();
        visit(*v);
    }
}

bool operator==(const Value& a, const Value& b) {
    if (!same_scalar(a, b)) return false;
    std::vector<std::pair<const Value*, const Value*>> work;
    work.emplace_back(&a, &b);
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (const auto* xa = x->get_array()) {
            const auto& ya = *y->get_array();
            for (std::size_t i = 0; i < xa->size(); ++i) {
                if (!same_scalar((*xa)[i], ya[i])) return false;
                // Testing one side is enough: same_scalar has just found equal kinds and sizes, so
                // the partner is filled too and its indexes match.
                if (is_filled_container((*xa)[i])) work.emplace_back(&(*xa)[i], &ya[i]);
            }
        } else if (const auto* xo = x->get_object()) {
            const auto& yo = *y->get_object();
            for (std::size_t i = 0; i < xo->size(); ++i) {
                // Members are compared by position, so {"a":1,"b":2} and {"b":2,"a":1} are
                // unequal.
                if ((*xo)[i].key != yo[i].key || !same_scalar((*xo)[i].value, yo[i].value)) return false;
                if (is_filled_container((*xo)[i].value)) work.emplace_back(&(*xo)[i].value, &yo[i].value);
            }
        }
    }
    return true;
}

}  // namespace marlin::json
