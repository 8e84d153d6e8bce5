// json::Value: a generic JSON value (sign-in answers, command arguments and
// results, error rejections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/kind.hpp"
#include "core/text/wipe.hpp"

namespace marlin::json {

// Values may hold tokens, so every string (keys included) is a wiping string,
// zeroed when the value drops it. Deeply nested values are destroyed, copied,
// compared, written and converted without recursion: a document of a million
// nested arrays is as safe as a flat one.
//
// Objects keep their keys in first-seen order; setting a key that exists
// replaces its value in place (so a parsed object with a repeated key holds
// the last occurrence's value at the first occurrence's position).
//
// A number beyond a double's range (1e400) is kept as it was written and
// written back unchanged; it is of the floating kind, and its double is the
// infinity of its sign.
//
// Move-only: copies of secrets are made on purpose, with clone().
class Value {
public:
    struct Member;
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    // The constructors are defined below Member: making the storage needs
    // the member type complete.
    Value() noexcept;
    Value(std::nullptr_t) noexcept;
    explicit Value(bool b) noexcept;
    // Non-negative integers are kept unsigned, negative ones signed, so that
    // equal numbers compare equal whatever type they were made from.
    template <IntegerType I>
    explicit Value(I i) noexcept;
    explicit Value(double d) noexcept;
    explicit Value(std::string_view s);
    explicit Value(const char* s);
    explicit Value(SecretString&& s) noexcept;
    explicit Value(Array&& a) noexcept;
    explicit Value(Object&& o) noexcept;
    static Value array();
    static Value object();
    // Nothing unless `lexeme` is one number of the JSON grammar whose double
    // would be infinite.
    static std::optional<Value> large_number(std::string_view lexeme);

    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();

    Value clone() const;

    Kind kind() const noexcept;
    bool is_null() const noexcept { return std::holds_alternative<std::monostate>(v_); }
    bool is_bool() const noexcept { return std::holds_alternative<bool>(v_); }
    bool is_integer() const noexcept;
    bool is_float() const noexcept { return kind() == Kind::floating; }
    bool is_string() const noexcept { return std::holds_alternative<SecretString>(v_); }
    bool is_array() const noexcept { return std::holds_alternative<Array>(v_); }
    bool is_object() const noexcept { return std::holds_alternative<Object>(v_); }

    std::optional<bool> get_bool() const noexcept;
    // The integer when it is one and fits; floats never convert.
    std::optional<std::uint64_t> get_uint64() const noexcept;
    std::optional<std::int64_t> get_int64() const noexcept;
    // Any number (integers convert, possibly rounding; a large number gives
    // the infinity of its sign).
    std::optional<double> get_double() const noexcept;
    // The text of a large number, as it was read.
    std::optional<std::string_view> large_number_text() const noexcept;
    const SecretString* get_string() const noexcept { return std::get_if<SecretString>(&v_); }
    SecretString* get_string() noexcept { return std::get_if<SecretString>(&v_); }
    const Array* get_array() const noexcept { return std::get_if<Array>(&v_); }
    Array* get_array() noexcept { return std::get_if<Array>(&v_); }
    const Object* get_object() const noexcept { return std::get_if<Object>(&v_); }
    Object* get_object() noexcept { return std::get_if<Object>(&v_); }

    // Elements of an array, members of an object, else 0.
    std::size_t size() const noexcept;
    // The member's value, or null when this is not an object or has no such key.
    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    // Makes this an object if it is not one, then sets the key (in place when
    // it exists, else appended). Returns the stored value.
    Value& set(std::string_view key, Value value);
    // Makes this an array if it is not one, then appends.
    Value& push_back(Value value);

    // Zeros every string of the value (keys included) and empties them; the
    // structure stays.
    void wipe() noexcept;

    // Same kinds and contents; object members compared in order.
    friend bool operator==(const Value& a, const Value& b);

private:
    struct LargeNumber {
        std::string text;
    };
    using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, LargeNumber, SecretString,
                                 Array, Object>;
    void release() noexcept;
    Storage v_;
};

struct Value::Member {
    SecretString key;
    Value value;

    Member(SecretString k, Value v) noexcept : key(std::move(k)), value(std::move(v)) {}
    Member(std::string_view k, Value v) : key(k.data(), k.size()), value(std::move(v)) {}
    Member(const char* k, Value v) : Member(std::string_view(k), std::move(v)) {}
    Member(Member&& other) noexcept;
    Member& operator=(Member&& other) noexcept;
    ~Member() { wipe_text(key); }
};

inline Value::Value() noexcept = default;
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : v_(b) {}
template <IntegerType I>
Value::Value(I i) noexcept {
    if constexpr (std::is_signed_v<I>) {
        if (i < 0) {
            v_ = static_cast<std::int64_t>(i);
            return;
        }
    }
    v_ = static_cast<std::uint64_t>(i);
}
inline Value::Value(double d) noexcept : v_(d) {}
// Made in place: a temporary moved from would keep a short text in its own
// inline buffer, on the stack, once it is gone.
inline Value::Value(std::string_view s) : v_(std::in_place_type<SecretString>, s.data(), s.size()) {}
inline Value::Value(const char* s) : Value(std::string_view(s)) {}
// A moved-from text keeps a short text in its inline buffer.
inline Value::Value(SecretString&& s) noexcept : v_(std::move(s)) { wipe_text(s); }
inline Value::Value(Array&& a) noexcept : v_(std::move(a)) {}
inline Value::Value(Object&& o) noexcept : v_(std::move(o)) {}
inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }
inline Value::Value(Value&& other) noexcept : v_(std::move(other.v_)) {}

}  // namespace marlin::json
