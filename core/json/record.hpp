// Record descriptions: how a record type binds its fields to JSON keys.
// See core/json/json.hpp for a worked example.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json/codec.hpp"

namespace marlin::json {

// required: the key must be there, and not null.
// optional: the member is a std::optional (or reads like one: value_type,
//           reset, emplace, a test and *); a missing key or null leaves it
//           absent, and absent is written as null.
// defaulted: a missing key leaves the member as the record's default
//            constructor made it; null is refused.
enum class Presence : unsigned char { required, optional, defaulted };

// Marks "use json::Codec / the record description of the member's type".
struct UseCodec {};

// One field: its JSON key and how to reach the member from the record, which
// is either a pointer to member or a callable `(auto& record) -> auto&`
// (e.g. to reach into a member struct whose keys stand at the top level).
template <Presence P, class Access, class Read = UseCodec, class Write = UseCodec>
struct Field {
    static constexpr Presence kPresence = P;

    std::string_view key;
    Access access;
    Read reader = {};
    Write writer = {};

    // A reader of its own for this field: `(json::Cursor) -> json::Expected<X>`
    // where X is the member's type, or for optional fields the contained type
    // (null is handled before the reader is called).
    template <class F>
    constexpr Field<P, Access, F, Write> read_with(F f) const {
        return {key, access, f, writer};
    }
    // A writer of its own: `(json::Writer&, const X&)`, X as for read_with
    // (for optional fields only called when a value is present).
    template <class F>
    constexpr Field<P, Access, Read, F> write_with(F f) const {
        return {key, access, reader, f};
    }
};

template <class Access>
constexpr Field<Presence::required, Access> required(std::string_view key, Access access) {
    return {key, access};
}
template <class Access>
constexpr Field<Presence::optional, Access> optional(std::string_view key, Access access) {
    return {key, access};
}
template <class Access>
constexpr Field<Presence::defaulted, Access> defaulted(std::string_view key, Access access) {
    return {key, access};
}

namespace detail {
// Reached only when a description is wrong; evaluating it at compile time
// turns the mistake into a build error.
inline void invalid_record_description(const char*) {}
}  // namespace detail

template <class T, class... Fields>
struct Record {
    using record_type = T;
    static constexpr std::size_t kFieldCount = sizeof...(Fields);

    // Used in error texts, e.g. "struct Me".
    std::string_view name;
    std::tuple<Fields...> fields;
    // Element counts accepted in the array form (values in declaration order,
    // trailing omitted fields absent or defaulted). By default: up to the
    // last required field .. all fields.
    std::size_t min_elements = 0;
    std::size_t max_elements = sizeof...(Fields);
    bool array_form = true;
    bool refuse_unknown = false;
    // Used by json::read<T>(bytes) when T is the whole document.
    std::size_t max_depth = 0;

    constexpr Record array_elements(std::size_t min, std::size_t max) const {
        if (min > max || max > sizeof...(Fields)) detail::invalid_record_description("array element counts");
        Record r = *this;
        r.min_elements = min;
        r.max_elements = max;
        return r;
    }
    constexpr Record no_array_form() const {
        Record r = *this;
        r.array_form = false;
        return r;
    }
    // Keys the record does not declare reject it (default: skipped).
    constexpr Record refuse_unknown_keys() const {
        Record r = *this;
        r.refuse_unknown = true;
        return r;
    }
    constexpr Record depth_limit(std::size_t depth) const {
        Record r = *this;
        r.max_depth = depth;
        return r;
    }
};

template <class T, class... Fields>
constexpr Record<T, Fields...> record(std::string_view name, Fields... fields) {
    Record<T, Fields...> r{name, std::tuple<Fields...>(fields...)};
    const std::array<std::string_view, sizeof...(Fields)> keys{fields.key...};
    const std::array<Presence, sizeof...(Fields)> presence{Fields::kPresence...};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (presence[i] == Presence::required) r.min_elements = i + 1;
        for (std::size_t j = 0; j < i; ++j) {
            if (keys[i] == keys[j]) detail::invalid_record_description("a key given twice");
        }
    }
    return r;
}

namespace detail {

template <class M>
concept optional_like = requires(M m, const M c) {
    typename M::value_type;
    m.reset();
    m.emplace(std::declval<typename M::value_type>());
    static_cast<bool>(c);
    *c;
};

inline Error with_field(Error e, std::string_view key) noexcept {
    if (e.field.empty() && e.record.empty()) e.field = key;
    return e;
}

template <class X, class F>
Expected<X> read_member_value(const F& f, Cursor c) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.reader)>, UseCodec>) {
        return c.read<X>();
    } else {
        return f.reader(c);
    }
}

template <class F, class T>
Status read_field(const F& f, Cursor c, T& out) {
    auto& member = std::invoke(f.access, out);
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (F::kPresence == Presence::optional) {
        static_assert(optional_like<M>, "an optional field needs a std::optional member");
        if (c.is_null()) {
            member.reset();
            return {};
        }
        auto v = read_member_value<typename M::value_type>(f, c);
        if (!v) return std::unexpected(with_field(v.error(), f.key));
        member.emplace(std::move(*v));
    } else {
        if (c.is_null()) return fail("invalid type", "a non-null value", f.key);
        auto v = read_member_value<M>(f, c);
        if (!v) return std::unexpected(with_field(v.error(), f.key));
        member = std::move(*v);
    }
    return {};
}

template <class R, class T, std::size_t... I>
Status read_field_at(const R& rec, std::size_t index, Cursor c, T& out, std::index_sequence<I...>) {
    Status s;
    (void)((index == I && (s = read_field(std::get<I>(rec.fields), c, out), true)) || ...);
    return s;
}

template <class F, class X>
void write_member_value(const F& f, Writer& w, const X& x) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.writer)>, UseCodec>) {
        w.write(x);
    } else {
        f.writer(w, x);
    }
}

template <class F, class T>
void write_field(Writer& w, const F& f, const T& v) {
    w.key(f.key);
    const auto& member = std::invoke(f.access, v);
    if constexpr (F::kPresence == Presence::optional) {
        if (member) {
            write_member_value(f, w, *member);
        } else {
            w.null();
        }
    } else {
        write_member_value(f, w, member);
    }
}

}  // namespace detail

// Reads T from an object (keys in any order) or, unless the record refuses
// it, from an array of its values in declaration order. On failure nothing
// read so far is kept: the partial record is dropped, and its own types
// wipe what they hold.
template <class T>
Expected<T> read_record(Cursor c) {
    static constexpr auto kRec = T::json_record();
    using R = std::remove_cvref_t<decltype(kRec)>;
    static_assert(std::is_same_v<typename R::record_type, T>, "json_record() describes another type");
    static_assert(std::is_default_constructible_v<T>, "records are read into a default-constructed value");
    constexpr std::size_t kN = R::kFieldCount;
    constexpr auto kIndices = std::make_index_sequence<kN>{};
    static constexpr auto kKeys =
        std::apply([](const auto&... f) { return std::array<std::string_view, kN>{f.key...}; }, kRec.fields);
    static constexpr auto kPresence = std::apply(
        [](const auto&... f) { return std::array<Presence, kN>{std::remove_cvref_t<decltype(f)>::kPresence...}; },
        kRec.fields);

    auto failed = [](Error e) {
        if (e.record.empty()) e.record = kRec.name;
        return std::unexpected(e);
    };

    T out{};
    if (c.kind() == Kind::object) {
        std::array<bool, kN> seen{};
        for (auto m : *c.members()) {
            std::size_t i = 0;
            while (i < kN && kKeys[i] != m.key) ++i;
            if (i == kN) {
                if (kRec.refuse_unknown) return failed(Error{"unknown field"});
                continue;
            }
            if (seen[i]) return failed(Error{"duplicate field", {}, kKeys[i]});
            seen[i] = true;
            if (auto s = detail::read_field_at(kRec, i, m.value, out, kIndices); !s) return failed(s.error());
        }
        for (std::size_t i = 0; i < kN; ++i) {
            if (!seen[i] && kPresence[i] == Presence::required) return failed(Error{"missing field", {}, kKeys[i]});
        }
        return out;
    }
    if (c.kind() == Kind::array && kRec.array_form) {
        const std::size_t count = c.size();
        if (count < kRec.min_elements || count > kRec.max_elements) {
            return failed(Error{"invalid length", kRec.name});
        }
        std::size_t i = 0;
        for (Cursor e : *c.elements()) {
            if (auto s = detail::read_field_at(kRec, i, e, out, kIndices); !s) return failed(s.error());
            ++i;
        }
        for (; i < kN; ++i) {
            if (kPresence[i] == Presence::required) return failed(Error{"missing field", {}, kKeys[i]});
        }
        return out;
    }
    return failed(Error{"invalid type", kRec.name});
}

// An object with every field, keys in declaration order, absent optional
// values as null.
template <class T>
void write_record(Writer& w, const T& v) {
    static constexpr auto kRec = T::json_record();
    w.begin_object();
    std::apply([&](const auto&... f) { (detail::write_field(w, f, v), ...); }, kRec.fields);
    w.end_object();
}

}  // namespace marlin::json
