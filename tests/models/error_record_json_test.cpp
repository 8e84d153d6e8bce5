/*
 * Checks the JSON form of ErrorRecord along its three paths: serialize on a writer, the optional
 * error field inside an open object, and a json::Value tree. Each must give the same three members
 * in the same order, code, message and offline, and an absent record must become null.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/models/error_record.hpp"

namespace marlin::models {
namespace {

TEST(ErrorRecordJson, SerializeWritesThreeKeysInOrder) {
    struct Case {
        ErrorRecord record;
        std::string expected;
    };
    // This record has connectFailed set as well as offline, and the expected text shows only
    // offline.
    ErrorRecord connect = ErrorRecord::offline_error(OfflineCause::connect_failed);
    const Case cases[] = {
        {ErrorRecord::from_code("UPDATE_BUSY"),
         R"({"code":"UPDATE_BUSY","message":"Ya hay una verificación o actualización en curso.","offline":false})"},
        // connectFailed stays inside the core.
        {connect,
         R"({"code":"OFFLINE","message":"No pudimos conectar. Revisa tu conexión e inténtalo de nuevo.","offline":true})"},
    };
    for (const Case& c : cases) {
        std::string out;
        json::Writer w(out);
        c.record.serialize(w);
        EXPECT_EQ(out, c.expected);
        // Nested writes go through the same member.
        EXPECT_EQ(json::to_bytes(std::optional<ErrorRecord>(c.record)), c.expected);
    }
}

TEST(ErrorRecordJson, OptionalFieldWritesKeyThenObjectOrNull) {
    std::string out;
    json::Writer w(out);
    // The helper writes a key and its value but no braces, so an object must already be open on
    // the writer.
    w.begin_object();
    ErrorRecord::serialize_optional_field(w, std::nullopt);
    w.end_object();
    EXPECT_EQ(out, R"({"error":null})");

    // Both writers append to the same string, so it is emptied before the second one starts.
    out.clear();
    json::Writer w2(out);
    w2.begin_object().key("percent").number(100.0);
    // BODY is an accepted text but not a code of its own; the record, and so the output, says
    // VALIDATION.
    ErrorRecord::serialize_optional_field(w2, ErrorRecord::from_code("BODY"));
    w2.end_object();
    EXPECT_EQ(
        out,
        R"({"percent":100.0,"error":{"code":"VALIDATION","message":"Revisa los datos e inténtalo de nuevo.","offline":false}})");
}

TEST(ErrorRecordJson, ToJsonValueIsTheSameObject) {
    const ErrorRecord record = ErrorRecord::from_code("UPDATE_BUSY");
    const json::Value v = record.to_json_value();
    ASSERT_TRUE(v.is_object());
    // The size is asserted first because the indexing below would run past the end of a shorter
    // object.
    ASSERT_EQ(v.size(), 3u);
    // This refers to storage inside v, so v must outlive it.
    const auto& members = *v.get_object();
    EXPECT_EQ(std::string_view(members[0].key), "code");
    EXPECT_EQ(std::string_view(members[1].key), "message");
    EXPECT_EQ(std::string_view(members[2].key), "offline");
    EXPECT_EQ(json::to_bytes(v), json::to_bytes(std::optional<ErrorRecord>(record)));
    EXPECT_EQ(ErrorRecord::offline_error(OfflineCause::connect_failed).to_json_value().find("offline")->get_bool(),
              true);
}

}  // namespace
}  // namespace marlin::models
