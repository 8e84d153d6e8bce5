// The status answer as the UI gets it: at most five news items, invalid
// slugs dropped after the cut, order kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/portal/status.hpp"
#include "tests/support/fake_launcher_api.hpp"

namespace marlin::portal {
namespace {

using test::FakeLauncherApi;

// Writes just the keys a news item needs; "uno" gives the title "T uno" and a URL ending in
// /noticias/uno. The slug is inserted without JSON escaping, so a test slug must not contain
// quotes or backslashes.
std::string news_item(const std::string& slug) {
    return R"({"slug":")" + slug + R"(","title":"T )" + slug +
           R"(","publishedAt":"2024-05-01T10:00:00Z","url":"https://site.test/noticias/)" + slug + R"("})";
}

// Items keep the order given, and an empty list gives "news":[]. The text has to end in "]}",
// because the test of the bad seventh item inserts just before those two characters.
std::string status_body(const std::vector<std::string>& slugs) {
    std::string news;
    for (const std::string& slug : slugs) {
        if (!news.empty()) news.push_back(',');
        news += news_item(slug);
    }
    return R"({"online":true,"maintenance":false,"servers":[{"id":"x1","online":true}],"news":[)" + news + "]}";
}

std::vector<std::string> slugs_of(const models::Status& status) {
    std::vector<std::string> out;
    for (const models::News& item : status.news) out.push_back(item.slug);
    return out;
}

// gtest builds a new fixture for each test, so request logs and prepared answers do not carry
// over.
class GetStatus : public ::testing::Test {
protected:
    FakeLauncherApi api;
    // Declared after the fake service because it is made from it: members are initialised in order
    // of declaration and destroyed in reverse.
    api::ApiClient client = api.client();
};

// The order of the two steps shows in "seven, the second invalid": the cut leaves n1, N2, n3, n4,
// n5, then the filter drops N2. Four items remain, and n6 does not move up to fill the gap.
// Filtering first would give five.
TEST_F(GetStatus, NewsCutToFiveThenFiltered) {
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"three valid", {"a", "b", "c"}, {"a", "b", "c"}},
        {"exactly five", {"n1", "n2", "n3", "n4", "n5"}, {"n1", "n2", "n3", "n4", "n5"}},
        {"seven valid", {"n1", "n2", "n3", "n4", "n5", "n6", "n7"}, {"n1", "n2", "n3", "n4", "n5"}},
        {"seven, the second invalid", {"n1", "N2", "n3", "n4", "n5", "n6", "n7"}, {"n1", "n3", "n4", "n5"}},
        {"invalid ones among few", {"bad_one", "ok-1", "-bad", "ok-2", "bad--x"}, {"ok-1", "ok-2"}},
        {"invalid beyond the fifth changes nothing", {"a", "b", "c", "d", "e", "F", "g_"}, {"a", "b", "c", "d", "e"}},
        {"all invalid", {"A", "B", "", "x-"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the same route again in each round; the latest answer is the one that must be
        // served.
        api.on("GET", "status", FakeLauncherApi::json(200, status_body(c.given)));
        const auto status = get_status(client);
        ASSERT_TRUE(status) << status.error().code;
        EXPECT_EQ(slugs_of(*status), c.expected);
        // Dropping news, even all of it, must leave the rest of the status as it was.
        EXPECT_TRUE(status->online);
        ASSERT_EQ(status->servers.size(), 1u);
    }
}

// Of six items the cut removes "seis", although its slug is valid, and the filter removes "Dos",
// which leaves four.
TEST_F(GetStatus, WrittenForTheUiWithTheKeptItemsOnly) {
    api.on("GET", "status", FakeLauncherApi::json(200, status_body({"uno", "Dos", "tres", "4", "5", "seis"})));
    const auto status = get_status(client);
    ASSERT_TRUE(status);
    // Compares exact bytes, so the order of keys matters too. Optional keys that the service left
    // out, such as "imageUrl" or "launcher", are written as null and not omitted.
    EXPECT_EQ(status->to_json_bytes(),
              R"({"online":true,"maintenance":false,"message":null,"servers":[{"id":"x1","online":true,)"
              R"("playersOnline":null,"updatedAt":null}],"news":[)"
              R"({"slug":"uno","title":"T uno","imageUrl":null,"publishedAt":"2024-05-01T10:00:00Z",)"
              R"("url":"https://site.test/noticias/uno","category":null,"summary":null},)"
              R"({"slug":"tres","title":"T tres","imageUrl":null,"publishedAt":"2024-05-01T10:00:00Z",)"
              R"("url":"https://site.test/noticias/tres","category":null,"summary":null},)"
              R"({"slug":"4","title":"T 4","imageUrl":null,"publishedAt":"2024-05-01T10:00:00Z",)"
              R"("url":"https://site.test/noticias/4","category":null,"summary":null},)"
              R"({"slug":"5","title":"T 5","imageUrl":null,"publishedAt":"2024-05-01T10:00:00Z",)"
              R"("url":"https://site.test/noticias/5","category":null,"summary":null}],"launcher":null})");
}

TEST_F(GetStatus, OneUnauthenticatedGet) {
    api.on("GET", "status", FakeLauncherApi::json(200, status_body({"a"})));
    ASSERT_TRUE(get_status(client));
    const auto log = api.requests();
    // Must hold before log[0] is read, and also shows that the status is fetched once, without a
    // retry or a second call.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/api/launcher/status");
    EXPECT_FALSE(log[0].header("Authorization"));
}

TEST_F(GetStatus, FailuresAsTheClientMapsThem) {
    // A seventh item without its required keys, just before "]}".
    std::string bad_seventh = status_body({"a", "b", "c", "d", "e", "f"});
    // Subtracting 2 from the size gives the position of the final "]}", so the new object becomes
    // the seventh element of "news" and the body stays well-formed JSON. The failure is then due
    // to the missing keys alone.
    bad_seventh.insert(bad_seventh.size() - 2, R"(,{"slug":"g"})");
    struct Case {
        const char* name;
        test::Reply reply;
        const char* code;
    };
    const Case cases[] = {
        {"maintenance", FakeLauncherApi::error(503, "MAINTENANCE"), "MAINTENANCE"},
        {"server error", test::Reply::text(500, "oops"), "SERVICE_UNAVAILABLE"},
        {"not a status", FakeLauncherApi::json(200, R"({"online":true})"), "SERVICE_UNAVAILABLE"},
        // One bad item fails the whole answer, even beyond the fifth.
        {"bad seventh item", FakeLauncherApi::json(200, bad_seventh), "SERVICE_UNAVAILABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.on("GET", "status", c.reply);
        const auto status = get_status(client);
        ASSERT_FALSE(status);
        // Compared as text: the service's own MAINTENANCE code passes through, while a plain 500
        // and a body of the wrong shape both become SERVICE_UNAVAILABLE.
        EXPECT_EQ(code_text(status.error().code), c.code);
    }
}

// Does without the fixture, since no server may answer here. The address points at a local port
// expected to have no listener, so the connection itself fails and no HTTP answer exists to map.
TEST(GetStatusTransport, NoConnectionIsOffline) {
    const std::string base = "https://127.0.0.1:" + std::to_string(test::HttpsServer::unused_port()) + "/api/launcher";
    const auto client = api::ApiClient::create(base, api::PlainHttp::refused, FakeLauncherApi::ca_file());
    ASSERT_TRUE(client);
    const auto status = get_status(*client);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, Code::OFFLINE);
    // The flag is checked beside the code, as an error carries both.
    EXPECT_TRUE(status.error().offline);
}

}  // namespace
}  // namespace marlin::portal
