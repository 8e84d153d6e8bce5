// json::Writer: compact JSON output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/kind.hpp"
#include "core/json/value.hpp"
#include "core/text/wipe.hpp"

namespace marlin::json {

// Appends compact JSON (no white space) to a string, or to a wiping string
// for bodies that carry secrets. Commas and colons are placed by the writer;
// the caller writes keys in declaration order and balances begin/end. Writing
// only fails when the output cannot grow (std::bad_alloc).
class Writer {
public:
    explicit Writer(std::string& out) noexcept : plain_(&out) {}
    explicit Writer(SecretString& out) noexcept : secret_(&out) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view key);

    // Escapes '"', '\\' and the control characters below 0x20 (\b \f \n \r
    // \t, else \u00XX); every other byte, UTF-8 included, is written as it is.
    Writer& string(std::string_view text);
    Writer& boolean(bool b);
    Writer& null();
    template <IntegerType I>
    Writer& integer(I i) {
        if constexpr (std::is_signed_v<I>)
            return signed_integer(i);
        else
            return unsigned_integer(i);
    }
    // Shortest digits that read back to the same double, always with a
    // fraction or an exponent: 0.0, -0.0, 100.0, 99.9, 100000.0, 0.00001,
    // 1e16, 1e21, 1.5e-7 (plain decimals from 1e-5 to below 1e16, an
    // exponent beyond). Not finite: null.
    Writer& number(double d);
    // A generic value, of any depth, without recursion.
    Writer& value(const Value& v);

    // Any type with a codec, a serialize(Writer&) member or a record
    // description (see core/json/json.hpp); optional values absent → null.
    template <class T>
    Writer& write(const T& v);
    // key(k) then write(v).
    template <class T>
    Writer& field(std::string_view k, const T& v) {
        key(k);
        return write(v);
    }

private:
    Writer& signed_integer(std::int64_t i);
    Writer& unsigned_integer(std::uint64_t u);
    void raw(std::string_view bytes);
    void raw(char c);
    void separate() {
        if (need_comma_) raw(',');
    }
    void escaped(std::string_view text);

    std::string* plain_ = nullptr;
    SecretString* secret_ = nullptr;
    bool need_comma_ = false;
};

}  // namespace marlin::json

// write<T> is defined with the codecs it picks from; every user of the
// writer sees that definition, so no build type depends on another
// translation unit happening to instantiate it.
#include "core/json/codec.hpp"  // IWYU pragma: export
