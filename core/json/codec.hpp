// json::Codec<T>: how one C++ type is read from and written as JSON. The
// extension point for other modules' types, and the built-in codecs.
#pragma once

#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/document.hpp"
#include "core/json/error.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace marlin::json {

// Specialise for a type of your own (in your own header, visible wherever
// the type is read or written); either function may be left out:
//
//   template <> struct json::Codec<models::SecretText> {
//       static json::Expected<models::SecretText> read(json::Cursor c) {
//           auto s = c.get_string();       // a view into the (wiped) document
//           if (!s) return std::unexpected(s.error());
//           return models::SecretText(*s);
//       }
//       static void write(json::Writer& w, const models::SecretText& s) { w.string(s.view()); }
//   };
//
// Types without a codec are read and written through their record
// description (T::json_record(), core/json/record.hpp); a type may also
// write itself through a member `void serialize(json::Writer&) const`.
template <class T>
struct Codec {};

template <class T>
concept CodecReadable = requires(Cursor c) {
    { Codec<T>::read(c) } -> std::same_as<Expected<T>>;
};
template <class T>
concept CodecWritable = requires(Writer& w, const T& v) { Codec<T>::write(w, v); };
template <class T>
concept SelfSerializing = requires(Writer& w, const T& v) { v.serialize(w); };
template <class T>
concept HasRecord = requires { T::json_record(); };

// In core/json/record.hpp.
template <class T>
Expected<T> read_record(Cursor c);
template <class T>
void write_record(Writer& w, const T& v);

namespace detail {
template <class>
inline constexpr bool kNoJsonForm = false;
}

template <class T>
Expected<T> Cursor::read() const {
    if constexpr (CodecReadable<T>) {
        return Codec<T>::read(*this);
    } else if constexpr (HasRecord<T>) {
        return read_record<T>(*this);
    } else {
        static_assert(detail::kNoJsonForm<T>, "no JSON reader: specialise json::Codec<T> or give T json_record()");
    }
}

template <class T>
Writer& Writer::write(const T& v) {
    if constexpr (CodecWritable<T>) {
        Codec<T>::write(*this, v);
    } else if constexpr (SelfSerializing<T>) {
        v.serialize(*this);
    } else if constexpr (HasRecord<T>) {
        write_record(*this, v);
    } else {
        static_assert(detail::kNoJsonForm<T>,
                      "no JSON writer: specialise json::Codec<T>, add serialize(Writer&) or json_record()");
    }
    return *this;
}

// true and false only.
template <>
struct Codec<bool> {
    static Expected<bool> read(Cursor c) { return c.get_bool(); }
    static void write(Writer& w, bool b) { w.boolean(b); }
};

// JSON integers within the type's range only: no fraction or exponent (5.0
// and 1e3 are refused), no minus in unsigned types (except -0).
template <IntegerType I>
struct Codec<I> {
    static Expected<I> read(Cursor c) { return c.get_integer<I>(); }
    static void write(Writer& w, I i) { w.integer(i); }
};

// Any JSON number; written with a fraction or exponent, non-finite as null.
template <>
struct Codec<double> {
    static Expected<double> read(Cursor c) { return c.get_double(); }
    static void write(Writer& w, double d) { w.number(d); }
};

template <>
struct Codec<std::string> {
    static Expected<std::string> read(Cursor c) {
        auto s = c.get_string();
        if (!s) return std::unexpected(s.error());
        return std::string(*s);
    }
    static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<SecretString> {
    static Expected<SecretString> read(Cursor c) {
        auto s = c.get_string();
        if (!s) return std::unexpected(s.error());
        return SecretString(s->data(), s->size());
    }
    static void write(Writer& w, const SecretString& s) { w.string(std::string_view(s.data(), s.size())); }
};

template <>
struct Codec<std::string_view> {
    static void write(Writer& w, std::string_view s) { w.string(s); }
};

template <std::size_t N>
struct Codec<char[N]> {
    static void write(Writer& w, const char (&s)[N]) { w.string(std::string_view(s)); }
};

// Absent ↔ null.
template <class U>
struct Codec<std::optional<U>> {
    static Expected<std::optional<U>> read(Cursor c) {
        if (c.is_null()) return std::optional<U>();
        auto u = c.read<U>();
        if (!u) return std::unexpected(u.error());
        return std::optional<U>(std::move(*u));
    }
    static void write(Writer& w, const std::optional<U>& v) {
        if (v) {
            w.write(*v);
        } else {
            w.null();
        }
    }
};

// A JSON array only (null is refused); one bad element refuses the list.
template <class U, class A>
struct Codec<std::vector<U, A>> {
    static Expected<std::vector<U, A>> read(Cursor c) {
        auto elements = c.elements();
        if (!elements) return std::unexpected(elements.error());
        std::vector<U, A> out;
        out.reserve(elements->size());
        for (Cursor e : *elements) {
            auto item = e.read<U>();
            if (!item) return std::unexpected(item.error());
            out.push_back(std::move(*item));
        }
        return out;
    }
    static void write(Writer& w, const std::vector<U, A>& v) {
        w.begin_array();
        for (const U& e : v) w.write(e);
        w.end_array();
    }
};

// A JSON object read in document order, where a repeated key keeps the later
// value; written in the map's order.
template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> {
    static Expected<std::map<std::string, V, C, A>> read(Cursor c) {
        auto members = c.members();
        if (!members) return std::unexpected(members.error());
        std::map<std::string, V, C, A> out;
        for (auto m : *members) {
            auto item = m.value.read<V>();
            if (!item) return std::unexpected(item.error());
            // Records are written in key order, so the end is nearly always
            // the right place; a wrong hint only costs the usual search.
            out.insert_or_assign(out.end(), std::string(m.key), std::move(*item));
        }
        return out;
    }
    static void write(Writer& w, const std::map<std::string, V, C, A>& m) {
        w.begin_object();
        for (const auto& [k, v] : m) w.field(k, v);
        w.end_object();
    }
};

// Any JSON value, kept whole.
template <>
struct Codec<Value> {
    static Expected<Value> read(Cursor c) { return c.to_value(); }
    static void write(Writer& w, const Value& v) { w.value(v); }
};

}  // namespace marlin::json
