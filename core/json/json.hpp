// The JSON layer: strict reading into records, a generic value, a writer.
//
// Describing a record (one static function; the field order is the
// declaration order of the array form and of the written keys):
//
//   struct Character {
//       std::int32_t id = 0;
//       std::string name;
//       std::uint16_t level = 0;
//       bool online = false;
//       std::optional<std::uint32_t> clanId;
//       bool isAdmin = false;                       // default: the initialiser
//
//       static constexpr auto json_record() {
//           return json::record<Character>("struct Character",
//                       json::required("id", &Character::id),
//                       json::required("name", &Character::name),
//                       json::required("level", &Character::level),
//                       json::required("online", &Character::online),
//                       json::optional("clanId", &Character::clanId),
//                       json::defaulted("isAdmin", &Character::isAdmin))
//               .array_elements(6, 6);              // default here: 4..6
//       }
//   };
//
//   json::Expected<Character> c = json::read<Character>(body);     // a whole document
//   json::Expected<Character> d = cursor.read<Character>();        // a nested value
//   json::Expected<Character> e = json::read<Character>(value);    // from a json::Value
//   std::string text = json::to_bytes(character);                  // {"id":1,...,"clanId":null,...}
//
// Record options: .array_elements(min, max), .no_array_form(),
// .refuse_unknown_keys(), .depth_limit(n) (applies when the record is the
// whole document). Field options: .read_with(f), .write_with(f) (see
// record.hpp). A member may be reached through a callable instead of a
// member pointer, e.g. keys of a nested struct that stand at the top level:
//   json::optional("gameFolder", [](auto& c) -> auto& { return c.settings.gameFolder; })
//
// Member types need a json::Codec (codec.hpp: bool, every integer type by
// range, double, std::string, SecretString, std::vector, std::optional,
// std::map<std::string, V>, json::Value; others add their own) or a record
// description of their own (nested records, object or array form).
//
// A reader of one's own walks a json::Cursor (document.hpp); nothing it
// is given can be malformed, only of the wrong kind:
//   static json::Expected<Language> read_language(json::Cursor c) {
//       auto s = c.get_string();                  // views live as long as the document
//       if (!s) return std::unexpected(s.error());
//       if (*s == "es") return Language::es;
//       if (*s == "en") return Language::en;
//       return json::fail("invalid value", "variant identifier");
//   }
//   for (auto m : *c.members()) { m.key; m.value.read<Cached>(); }   // after checking members()
//   for (json::Cursor e : *c.elements()) { ... }
//
// Writing: json::to_bytes(v) / writer.write(v) use, in this order, a
// json::Codec<T>, a member `void serialize(json::Writer&) const`, the record
// description. A serialize() of one's own may still call
// json::write_record(writer, *this) for the described part. By hand:
//   json::Writer w(out);
//   w.begin_object().field("code", code).key("offline").boolean(false).end_object();
//
// Rules of every read: one value with only space, tab, LF, CR around it; no
// byte-order mark; valid UTF-8; keys compared exactly after unescaping; a
// known key twice, a missing required key, a wrong JSON type or null for a
// non-optional field rejects; integers only from integer lexemes within the
// type's range; unknown keys are skipped whatever their depth (or refused).
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/json/document.hpp"
#include "core/json/error.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace marlin::json {

namespace detail {
template <class T>
Expected<T> read_document(std::string_view bytes, ReadOptions options, Strings strings) {
    if constexpr (HasRecord<T>) {
        if (options.max_depth == 0) options.max_depth = T::json_record().max_depth;
    }
    try {
        auto doc =
            strings == Strings::borrow ? Document::parse_borrowing(bytes, options) : Document::parse(bytes, options);
        if (!doc) return std::unexpected(doc.error());
        return doc->root().template read<T>();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}
}  // namespace detail

// A whole document as a T. The document's storage, secrets included, is
// wiped before this returns.
template <class T>
Expected<T> read(std::string_view bytes, ReadOptions options = {}) {
    return detail::read_document<T>(bytes, options, detail::Strings::copy);
}

// The same for documents that are not secret: strings without escapes are
// read straight from `bytes`, never copied into a document of their own.
template <class T>
Expected<T> read_borrowing(std::string_view bytes, ReadOptions options = {}) {
    return detail::read_document<T>(bytes, options, detail::Strings::borrow);
}

// A T from an already parsed value, by the same rules (from an object,
// unknown keys are skipped or refused as the record says).
template <class T>
Expected<T> read(const Value& value) {
    try {
        return Document::from_value(value).root().template read<T>();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

// A whole document as a generic value (a repeated key keeps its last value).
Expected<Value> parse_value(std::string_view bytes, ReadOptions options = {});

template <class T>
std::string to_bytes(const T& v) {
    std::string out;
    Writer(out).write(v);
    return out;
}

}  // namespace marlin::json
