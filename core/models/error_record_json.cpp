/*
 * Writes an ErrorRecord as JSON, either straight to a writer or as a value tree. The two forms
 * list their keys separately, so a change to one must be repeated in the other.
 */
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/models/error_record.hpp"

namespace marlin::models {

void ErrorRecord::serialize(json::Writer& writer) const {
    writer.begin_object();
    writer.key("code").string(code_text(code));
    writer.key("message").string(message);
    writer.key("offline").boolean(offline);
    writer.end_object();
}

json::Value ErrorRecord::to_json_value() const {
    json::Value::Object members;
    members.reserve(3);
    members.emplace_back("code", json::Value(code_text(code)));
    members.emplace_back("message", json::Value(message));
    members.emplace_back("offline", json::Value(offline));
    return json::Value(std::move(members));
}

// The key is written in both cases, so the caller must have an object open.
void ErrorRecord::serialize_optional_field(json::Writer& writer, const std::optional<ErrorRecord>& error) {
    writer.key("error");
    if (error) {
        error->serialize(writer);
    } else {
        writer.null();
    }
}

}  // namespace marlin::models
