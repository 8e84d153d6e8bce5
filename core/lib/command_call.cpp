/*
 * Reads a command's arguments out of its JSON and turns a bad one into a refusal naming the
 * command, the key and the reason. Each reader returns an empty optional once it has refused,
 * which tells the body to stop. The optional readers wrap a second optional inside, so that an
 * absent argument is not taken for a refused one. Enumerations go through one shared template that
 * first unwraps the one-key object form.
 */
#include "core/lib/command_call.hpp"

namespace marlin::lib {

namespace {

// An enumeration is read from its variant's name or from the one-key object
// that names it, the way enumerations are read everywhere.
const json::Value* variant_name(const json::Value* argument, json::Value& scratch) {
    // {"name": null} is read as the text "name". An object with more keys, or whose value is not
    // null, is passed on as it is, for the enumeration's own reader to judge.
    if (argument == nullptr || !argument->is_object() || argument->size() != 1) return argument;
    const auto& member = argument->get_object()->front();
    if (!member.value.is_null()) return argument;
    // The key is a bare string and not a Value, so one is built in the caller's scratch, where it
    // outlives this function.
    scratch = json::Value(std::string_view(member.key.data(), member.key.size()));
    return &scratch;
}

}  // namespace

void CommandCall::refuse_argument(std::string_view key, std::string_view why) {
    refuse(framework::invalid_argument_text(command(), key, why));
}

std::optional<std::string> CommandCall::text(std::string_view key) {
    const json::Value* value = invocation_.args.find(key);
    if (value == nullptr || !value->is_string()) {
        refuse_argument(key, value == nullptr || value->is_null() ? "a text is required" : "expected a text");
        return std::nullopt;
    }
    const auto* s = value->get_string();
    return std::string(s->data(), s->size());
}

std::optional<std::optional<std::string>> CommandCall::optional_text(std::string_view key) {
    const json::Value* value = invocation_.args.find(key);
    // A present outer optional around an empty one: accepted, with no text given.
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) {
        refuse_argument(key, "expected a text or null");
        return std::nullopt;
    }
    const auto* s = value->get_string();
    return std::optional<std::string>(std::string(s->data(), s->size()));
}

std::optional<bool> CommandCall::boolean(std::string_view key) {
    const json::Value* value = invocation_.args.find(key);
    if (value == nullptr || !value->is_bool()) {
        refuse_argument(key, value == nullptr || value->is_null() ? "a boolean is required" : "expected a boolean");
        return std::nullopt;
    }
    return value->get_bool();
}

std::optional<std::optional<bool>> CommandCall::optional_boolean(std::string_view key) {
    const json::Value* value = invocation_.args.find(key);
    if (value == nullptr || value->is_null()) return std::optional<bool>();
    if (!value->is_bool()) {
        refuse_argument(key, "expected a boolean or null");
        return std::nullopt;
    }
    return std::optional<std::optional<bool>>(value->get_bool());
}

// Defined here and not in the header, which works because its users, language() and web_page(),
// are in this file too.
template <class T>
std::optional<T> CommandCall::enumeration(std::string_view key) {
    // Must live until from_command_arg() has returned, since the pointer it reads may be to this
    // value.
    json::Value scratch;
    auto read = T::from_command_arg(variant_name(invocation_.args.find(key), scratch));
    if (!read) {
        refuse_argument(key, read.error().text());
        return std::nullopt;
    }
    return *read;
}

std::optional<models::Language> CommandCall::language(std::string_view key) {
    return enumeration<models::Language>(key);
}

std::optional<portal::WebPage> CommandCall::web_page(std::string_view key) { return enumeration<portal::WebPage>(key); }

}  // namespace marlin::lib
