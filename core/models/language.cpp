/*
 * Reads a Language from JSON and writes it back. Parsed values and command arguments reach the
 * same deserialize as file text; it takes the name from a string or from a lone object key, and
 * from_name decides.
 */
#include "core/models/language.hpp"

namespace marlin::models {

namespace {

json::Expected<Language> from_name(std::string_view name) {
    if (name == "es") return Language(Language::es);
    if (name == "en") return Language(Language::en);
    return json::fail("invalid value", "variant identifier");
}

}  // namespace

json::Expected<Language> Language::deserialize(json::Cursor c) {
    if (c.kind() == json::Kind::string) return from_name(*c.get_string());
    if (c.kind() == json::Kind::object && c.size() == 1) {
        // The size test above ensures that begin() has a member to give.
        const auto member = *(*c.members()).begin();
        if (!member.value.is_null()) return json::fail("invalid value", "variant identifier");
        return from_name(member.key);
    }
    return json::fail("invalid type", "variant identifier");
}

json::Expected<Language> Language::from_json_value(const json::Value& value) { return json::read<Language>(value); }

json::Expected<Language> Language::from_command_arg(const json::Value* argument) {
    // An absent argument stops here with "missing field"; a JSON null goes on and fails with
    // "invalid type".
    if (argument == nullptr) return json::fail("missing field", "variant identifier");
    return from_json_value(*argument);
}

std::string Language::to_json_bytes() const { return json::to_bytes(*this); }

}  // namespace marlin::models
