/*
 * Checks how a Status answer, with its Server, News and Release records, is read from JSON and
 * written back. Documents come as objects or as arrays in a fixed order, and go through
 * Status::deserialize, or through read_nested when a nested record is tested alone. Unlike a wrong
 * or repeated known key, an unknown key is skipped, and to_json_bytes leaves it out. The writer
 * has one output form, so the tests compare it byte for byte, whichever form was read. Later tests
 * cover error names, array lengths and escaping.
 */
#include "core/models/portal_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "tests/models/record_reading.hpp"

namespace marlin::models {
namespace {

using namespace std::string_literals;
using testing::read_nested;
using testing::with_deep_unknown;

// Holds just the four keys an answer cannot do without; message and launcher may be missing. The
// refusal test also appends text to it, to show that nothing may follow the document.
constexpr std::string_view kMinimal = R"({"online":true,"maintenance":false,"servers":[],"news":[]})";

TEST(StatusReader, MinimalAnswerHasNoMessageAndNoRelease) {
    // The list type is spelled out because a view and plain literals are mixed, and a bare braced
    // list needs one common type. In the array form launcher comes last and may be dropped, while
    // message stands in the middle and needs a null to hold its place.
    for (std::string_view doc : std::initializer_list<std::string_view>{
             kMinimal,
             R"({"news":[],"servers":[],"maintenance":false,"online":true,"message":null,"launcher":null})",
             R"([true,false,null,[],[]])",
             R"([true,false,null,[],[],null])",
             " \n{\"online\":true,\"maintenance\":false,\"servers\":[],\"news\":[]}\r\n\t ",
         }) {
        auto status = Status::deserialize(doc);
        ASSERT_TRUE(status) << doc << ": " << status.error().text();
        EXPECT_TRUE(status->online);
        EXPECT_FALSE(status->maintenance);
        EXPECT_FALSE(status->message);
        EXPECT_TRUE(status->servers.empty());
        EXPECT_TRUE(status->news.empty());
        EXPECT_FALSE(status->launcher);
        // Absent values are written as null and the keys in one fixed order, so the different
        // inputs all give the same bytes.
        EXPECT_EQ(status->to_json_bytes(),
                  R"({"online":true,"maintenance":false,"message":null,"servers":[],"news":[],"launcher":null})");
    }
}

TEST(StatusReader, FullAnswerInBothForms) {
    // The two documents carry the same data. The object form has its keys out of order and an
    // unknown "extra"; the array form puts imageUrl third in a news item, before publishedAt, and
    // lets the second item end after url.
    const std::string_view docs[] = {
        R"({"online":false,"maintenance":true,"message":"Vuelve pronto","launcher":{"version":"1.2.3","downloadUrl":"https://d/x.exe"},)"
        R"("servers":[{"id":"interlude","online":true,"playersOnline":18446744073709551615,"updatedAt":"2024-05-06T07:08:09Z"},)"
        R"({"id":"k","online":false,"playersOnline":null}],)"
        R"("news":[{"slug":"s","title":"T","publishedAt":"p","url":"https://n","imageUrl":"https://i","category":"c","summary":"S"},)"
        R"({"slug":"s2","title":"T2","publishedAt":"p2","url":"u2"}],"extra":{"a":[{"b":null}]}})",
        R"([false,true,"Vuelve pronto",)"
        R"([["interlude",true,18446744073709551615,"2024-05-06T07:08:09Z"],["k",false,null,null]],)"
        R"([["s","T","https://i","p","https://n","c","S"],["s2","T2",null,"p2","u2"]],)"
        R"(["1.2.3","https://d/x.exe"]])",
    };
    for (std::string_view doc : docs) {
        auto status = Status::deserialize(doc);
        ASSERT_TRUE(status) << doc << ": " << status.error().text();
        EXPECT_FALSE(status->online);
        EXPECT_TRUE(status->maintenance);
        EXPECT_EQ(status->message, "Vuelve pronto");
        // The sizes are asserted, not just expected, because the lines below index into the lists.
        ASSERT_EQ(status->servers.size(), 2u);
        EXPECT_EQ(status->servers[0].id, "interlude");
        EXPECT_EQ(status->servers[0].playersOnline, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(status->servers[0].updatedAt, "2024-05-06T07:08:09Z");
        // playersOnline is null in both documents, but updatedAt is missing from the object form
        // and null in the array form; both must read as no value.
        EXPECT_FALSE(status->servers[1].playersOnline);
        EXPECT_FALSE(status->servers[1].updatedAt);
        ASSERT_EQ(status->news.size(), 2u);
        EXPECT_EQ(status->news[0].imageUrl, "https://i");
        EXPECT_EQ(status->news[0].category, "c");
        EXPECT_EQ(status->news[0].summary, "S");
        EXPECT_EQ(status->news[1].url, "u2");
        EXPECT_FALSE(status->news[1].imageUrl);
        EXPECT_FALSE(status->news[1].category);
        EXPECT_FALSE(status->news[1].summary);
        ASSERT_TRUE(status->launcher);
        EXPECT_EQ(status->launcher->version, "1.2.3");
        EXPECT_EQ(status->launcher->downloadUrl, "https://d/x.exe");
        // Both forms write the same object, without the unknown keys.
        EXPECT_EQ(
            status->to_json_bytes(),
            R"({"online":false,"maintenance":true,"message":"Vuelve pronto",)"
            R"("servers":[{"id":"interlude","online":true,"playersOnline":18446744073709551615,"updatedAt":"2024-05-06T07:08:09Z"},)"
            R"({"id":"k","online":false,"playersOnline":null,"updatedAt":null}],)"
            R"("news":[{"slug":"s","title":"T","imageUrl":"https://i","publishedAt":"p","url":"https://n","category":"c","summary":"S"},)"
            R"({"slug":"s2","title":"T2","imageUrl":null,"publishedAt":"p2","url":"u2","category":null,"summary":null}],)"
            R"("launcher":{"version":"1.2.3","downloadUrl":"https://d/x.exe"}})");
    }
}

// One bad value anywhere refuses the whole answer.
TEST(StatusReader, RefusesEverythingElse) {
    // Adds members after the four required ones, so a call passing "online":true makes a repeated
    // key, and one passing a bad launcher or message leaves the rest of the document valid.
    auto with = [](std::string_view members) {
        return R"({"online":true,"maintenance":false,"servers":[],"news":[],)"s + std::string(members) + "}";
    };
    // Puts its text between the brackets of the list, so it may hold more than one element: the
    // case ending in ",null" is a valid server followed by a null one.
    auto with_server = [](std::string_view server) {
        return R"({"online":true,"maintenance":false,"news":[],"servers":[)"s + std::string(server) + "]}";
    };
    auto with_news = [](std::string_view item) {
        return R"({"online":true,"maintenance":false,"servers":[],"news":[)"s + std::string(item) + "]}";
    };
    // Besides missing, null, repeated and wrongly typed members, the cases reach the edges of the
    // format. 18446744073709551616 is one above the largest 64-bit value. The byte C3 opens a
    // two-byte UTF-8 sequence that 28 cannot complete. The array form takes five or six values, so
    // four and seven fail.
    const std::string refused[] = {
        "",
        "null",
        "[]",
        R"("status")",
        R"({"online":true,"maintenance":false,"servers":[]})",
        R"({"online":true,"maintenance":false,"servers":null,"news":[]})",
        R"({"online":"true","maintenance":false,"servers":[],"news":[]})",
        R"({"online":null,"maintenance":false,"servers":[],"news":[]})",
        with(R"("launcher":{})"),
        with(R"("launcher":{"version":"1"})"),
        with(R"("launcher":"1.2.3")"),
        with(R"("message":5)"),
        with(R"("online":true)"),
        with(R"("message":null,"message":"m")"),
        with_server(R"({"id":1,"online":true})"),
        with_server(R"({"id":"a","online":"yes"})"),
        with_server(R"({"id":"a","online":true,"playersOnline":-1})"),
        with_server(R"({"id":"a","online":true,"playersOnline":1.5})"),
        with_server(R"({"id":"a","online":true,"playersOnline":18446744073709551616})"),
        with_server(R"({"id":"a","online":true,"updatedAt":7})"),
        with_server(R"({"id":"a","online":true},null)"),
        with_news(R"({"slug":"s","title":"T","publishedAt":"p"})"),
        with_news(R"({"slug":"s","publishedAt":"p","url":"u"})"),
        with_news(R"({"title":"T","publishedAt":"p","url":"u"})"),
        with_news(R"({"slug":"s","title":"T","url":"u"})"),
        with_news(R"({"slug":"s","title":"T","publishedAt":"p","url":"u","summary":1})"),
        "{\"online\":true,\"maintenance\":false,\"servers\":[],\"news\":[],\"message\":\"\xC3\x28\"}",
        R"([true,false,null,[]])",
        R"([true,false,null,[],[],null,null])",
        R"([true,false,null,[],[],])",
        std::string(kMinimal) + " x",
        std::string(kMinimal) + "{}",
    };
    // EXPECT lets the loop go on, so one run reports each document that was wrongly accepted.
    for (const std::string& doc : refused) {
        auto status = Status::deserialize(doc);
        EXPECT_FALSE(status) << doc;
    }
}

TEST(StatusReader, ErrorsNameTheRecord) {
    struct Case {
        std::string_view doc;
        std::string_view record;
    };
    // The name is that of the record being read when the fault was met: an id of the wrong type
    // gives Server, a news item without its title gives News, an empty launcher gives Release.
    // Faults of the outer record, or text after it, give Status.
    const Case cases[] = {
        {"[1,2]", "struct Status"},
        {"{} x", "struct Status"},
        {R"({"online":true,"maintenance":false,"news":[],"servers":[{"id":1,"online":true}]})", "struct Server"},
        {R"({"online":true,"maintenance":false,"servers":[],"news":[{"slug":"s"}]})", "struct News"},
        {R"({"online":true,"maintenance":false,"servers":[],"news":[],"launcher":{}})", "struct Release"},
    };
    for (const Case& c : cases) {
        auto status = Status::deserialize(c.doc);
        ASSERT_FALSE(status) << c.doc;
        EXPECT_EQ(status.error().record, c.record) << c.doc;
    }
}

TEST(StatusReader, SkipsAnUnknownMemberOfAnyDepthInANestedRecord) {
    // The unknown member sits inside a server, so it must be skipped while a nested record is
    // being read, not only at the top level. 1 << 20 is 1,048,576; a reader that made one call per
    // level could run out of stack on a value nested that deep.
    const std::string server = with_deep_unknown(R"("id":"a","online":true)", "history", 1 << 20);
    const std::string doc = R"({"online":true,"maintenance":false,"news":[],"servers":[)" + server + "]}";
    auto status = Status::deserialize(doc);
    ASSERT_TRUE(status) << status.error().text();
    ASSERT_EQ(status->servers.size(), 1u);
    EXPECT_EQ(status->servers[0].id, "a");
}

TEST(NestedPortalRecords, ArrayFormElementCounts) {
    struct Case {
        std::string_view doc;
        bool accepted;
    };
    // A server array needs exactly four values: the two optional ones may be null but not dropped,
    // although the object form may leave them out.
    const Case servers[] = {
        {R"(["a",true,null,null])", true}, {R"(["a",true,5,"t"])", true},           {R"(["a",true,null])", false},
        {R"(["a",true])", false},          {R"(["a",true,null,null,null])", false},
    };
    for (const Case& c : servers) EXPECT_EQ(read_nested<Server>(c.doc).has_value(), c.accepted) << c.doc;
    // A news array has five to seven values, as category and summary may be dropped from the end.
    // imageUrl comes third and must be given, if only as null; publishedAt may not be null.
    const Case news[] = {
        {R"(["s","T",null,"p","u"])", true},
        {R"(["s","T",null,"p","u","c"])", true},
        {R"(["s","T","i","p","u","c","S"])", true},
        {R"(["s","T",null,"p"])", false},
        {R"(["s","T",null,"p","u","c","S",null])", false},
        {R"(["s","T",null,null,"u"])", false},
    };
    for (const Case& c : news) EXPECT_EQ(read_nested<News>(c.doc).has_value(), c.accepted) << c.doc;
    // A release has two required texts and no optional ones, so its array is exactly two long and
    // a null downloadUrl is refused. The unknown "notes" is skipped along with its list.
    const Case releases[] = {
        {R"(["1","u"])", true},
        {R"({"downloadUrl":"u","version":"1","notes":["x"]})", true},
        {R"(["1"])", false},
        {R"(["1","u",null])", false},
        {R"({"version":"1","downloadUrl":null})", false},
    };
    for (const Case& c : releases) EXPECT_EQ(read_nested<Release>(c.doc).has_value(), c.accepted) << c.doc;
}

TEST(StatusWriter, EscapesTextsAndKeepsUtf8) {
    Status status;
    status.online = true;
    status.message = "a\"b\\c\nd\x01\x1f\xC3\xA9/";
    // A count of zero is a value and must be written as 0; only the missing updatedAt becomes
    // null.
    status.servers.push_back(Server{"s", false, 0u, std::nullopt});
    status.news.push_back(News{"n", "T\t", std::nullopt, "p", "u", std::nullopt, "\xE2\x82\xAC"});
    status.launcher = Release{"2.0.0", "https://d"};
    EXPECT_EQ(status.to_json_bytes(),
              "{\"online\":true,\"maintenance\":false,\"message\":\"a\\\"b\\\\c\\nd\\u0001\\u001f\xC3\xA9/\","
              "\"servers\":[{\"id\":\"s\",\"online\":false,\"playersOnline\":0,\"updatedAt\":null}],"
              "\"news\":[{\"slug\":\"n\",\"title\":\"T\\t\",\"imageUrl\":null,\"publishedAt\":\"p\",\"url\":\"u\","
              "\"category\":null,\"summary\":\"\xE2\x82\xAC\"}],"
              "\"launcher\":{\"version\":\"2.0.0\",\"downloadUrl\":\"https://d\"}}");

    // The parts, as the "get_status" writer uses them.
    std::string out;
    // The writer puts its text into out, which therefore has to outlive it. The parts are written
    // inside one array so that the commas between them are tested too: no news gives [], no
    // launcher gives null.
    json::Writer w(out);
    w.begin_array();
    Status::serialize_news(w, {});
    Status::serialize_launcher(w, std::nullopt);
    Status::serialize_launcher(w, Release{"1", "u"});
    w.end_array();
    EXPECT_EQ(out, R"([[],null,{"version":"1","downloadUrl":"u"}])");
}

}  // namespace
}  // namespace marlin::models
