// Language: the interface language, stored in the configuration file and
// taken by the "set_language" command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace marlin::models {

class Language {
public:
    enum Value : std::uint8_t { es = 0, en = 1 };

    constexpr Language() noexcept = default;
    constexpr Language(Value v) noexcept : value_(v) {}
    // Lets a Language be switched on and compared with Language::es / en.
    constexpr operator Value() const noexcept { return value_; }

    // "es" or "en".
    std::string_view name() const noexcept { return value_ == en ? "en" : "es"; }

    // The JSON text "es" or "en" (exact, case-sensitive), or the one-key
    // object {"es":null} / {"en":null}. Anything else fails with
    // "variant identifier".
    static json::Expected<Language> deserialize(json::Cursor c);
    // The same reading from an already parsed value.
    static json::Expected<Language> from_json_value(const json::Value& value);
    // The "language" argument of a command; `argument` is null when the
    // arguments hold no such key, which is refused like a JSON null.
    static json::Expected<Language> from_command_arg(const json::Value* argument);

    // The bare JSON text, quotation marks included: "es" or "en".
    std::string to_json_bytes() const;
    void serialize(json::Writer& writer) const { writer.string(name()); }

private:
    Value value_ = es;
};

}  // namespace marlin::models

namespace marlin::json {

template <>
struct Codec<models::Language> {
    static Expected<models::Language> read(Cursor c) { return models::Language::deserialize(c); }
    static void write(Writer& w, const models::Language& l) { l.serialize(w); }
};

}  // namespace marlin::json
