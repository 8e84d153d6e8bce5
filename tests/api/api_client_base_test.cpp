// Which base addresses the launcher API client accepts, and what it keeps.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/api/api_client.hpp"
#include "core/json/json.hpp"
#include "marlin/launcher_version.hpp"

namespace marlin::api {
namespace {

struct BaseCase {
    const char* text;
    PlainHttp plain_http;
    // The kept base's text form, or null when the text is refused.
    const char* accepted_as;
};

std::ostream& operator<<(std::ostream& os, const BaseCase& c) {
    return os << '"' << c.text << "\" local http=" << (c.plain_http == PlainHttp::development_hosts);
}

class BaseAddress : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseAddress, IsAcceptedOrRefusedWithServiceUnavailable) {
    const BaseCase& c = GetParam();
    const auto client = ApiClient::create(c.text, c.plain_http);
    if (c.accepted_as == nullptr) {
        ASSERT_FALSE(client) << "accepted as " << client->base().href();
        EXPECT_EQ(
            json::to_bytes(client.error()),
            R"({"code":"SERVICE_UNAVAILABLE","message":"El servicio no está disponible. Inténtalo más tarde.","offline":false})");
        EXPECT_FALSE(client.error().connectFailed);
    } else {
        ASSERT_TRUE(client) << json::to_bytes(client.error());
        EXPECT_EQ(client->base().href(), c.accepted_as);
        EXPECT_EQ(client->base().path(), "/api/launcher");
    }
}

constexpr const char* kApi = "https://api.test/api/launcher";
// Short names for the tables.
constexpr PlainHttp kHttpsOnly = PlainHttp::refused;
constexpr PlainHttp kLocalHttp = PlainHttp::development_hosts;

INSTANTIATE_TEST_SUITE_P(TrailingSlashesAndPath, BaseAddress,
                         ::testing::Values(BaseCase{"https://api.test/api/launcher", kHttpsOnly, kApi},
                                           BaseCase{"https://api.test/api/launcher/", kHttpsOnly, kApi},
                                           BaseCase{"https://api.test/api/launcher////", kHttpsOnly, kApi},
                                           // Scheme, host and default port in the parser's normal form.
                                           BaseCase{"HTTPS://API.Test:443/api/launcher/", kHttpsOnly, kApi},
                                           BaseCase{"https://api.test:8443/api/launcher", kHttpsOnly,
                                                    "https://api.test:8443/api/launcher"},
                                           BaseCase{"https://api.test/api/launcher/v2", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcher/v2/", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/API/launcher", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/Launcher", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcherx", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcher%2F", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test//api/launcher", kHttpsOnly, nullptr},
                                           // Only "/" is trimmed: a blank after it leaves the slash in the path.
                                           BaseCase{"https://api.test/api/launcher/ ", kHttpsOnly, nullptr}));

INSTANTIATE_TEST_SUITE_P(CredentialsQueryFragment, BaseAddress,
                         ::testing::Values(BaseCase{"https://user@api.test/api/launcher", kHttpsOnly, nullptr},
                                           BaseCase{"https://user:secret@api.test/api/launcher", kHttpsOnly, nullptr},
                                           BaseCase{"https://:secret@api.test/api/launcher", kHttpsOnly, nullptr},
                                           BaseCase{"https://user:@api.test/api/launcher", kHttpsOnly, nullptr},
                                           // Empty credentials are no credentials to the standard
                                           // parser: nothing of them is kept.
                                           BaseCase{"https://:@api.test/api/launcher", kHttpsOnly, kApi},
                                           BaseCase{"https://api.test/api/launcher?", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcher?a=1", kHttpsOnly, nullptr},
                                           // The slash is trimmed first, which leaves a bare "?".
                                           BaseCase{"https://api.test/api/launcher?/", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcher/?", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcher#", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcher#top", kHttpsOnly, nullptr},
                                           BaseCase{"https://api.test/api/launcher/#", kHttpsOnly, nullptr}));

INSTANTIATE_TEST_SUITE_P(
    SchemesAndLoopback, BaseAddress,
    ::testing::Values(BaseCase{"http://localhost/api/launcher", kHttpsOnly, nullptr},
                      BaseCase{"http://localhost/api/launcher", kLocalHttp, "http://localhost/api/launcher"},
                      BaseCase{"http://LOCALHOST:8080/api/launcher/", kLocalHttp, "http://localhost:8080/api/launcher"},
                      BaseCase{"http://127.0.0.1:8080/api/launcher", kHttpsOnly, nullptr},
                      BaseCase{"http://127.0.0.1:8080/api/launcher", kLocalHttp, "http://127.0.0.1:8080/api/launcher"},
                      BaseCase{"http://[::1]:8080/api/launcher", kHttpsOnly, nullptr},
                      BaseCase{"http://[::1]:8080/api/launcher", kLocalHttp, "http://[::1]:8080/api/launcher"},
                      // Other loopback addresses and spellings are not development hosts.
                      BaseCase{"http://127.0.0.2/api/launcher", kLocalHttp, nullptr},
                      BaseCase{"http://localhost./api/launcher", kLocalHttp, nullptr},
                      BaseCase{"http://api.test/api/launcher", kLocalHttp, nullptr},
                      BaseCase{"http://api.test/api/launcher", kHttpsOnly, nullptr},
                      BaseCase{"http://10.0.0.1/api/launcher", kLocalHttp, nullptr},
                      BaseCase{"https://localhost/api/launcher", kLocalHttp, "https://localhost/api/launcher"},
                      BaseCase{"ftp://api.test/api/launcher", kLocalHttp, nullptr},
                      BaseCase{"ws://localhost/api/launcher", kLocalHttp, nullptr},
                      BaseCase{"file:///api/launcher", kLocalHttp, nullptr},
                      BaseCase{"api.test/api/launcher", kLocalHttp, nullptr},
                      BaseCase{"//api.test/api/launcher", kLocalHttp, nullptr},
                      BaseCase{"https://", kHttpsOnly, nullptr},
                      BaseCase{"https://exa mple.test/api/launcher", kHttpsOnly, nullptr},
                      BaseCase{"https://api.test:99999/api/launcher", kHttpsOnly, nullptr},
                      BaseCase{"", kHttpsOnly, nullptr}, BaseCase{"///", kHttpsOnly, nullptr}));

TEST(ApiClientCreate, UnreadableTrustAnchorsAreServiceUnavailable) {
    const auto missing = ApiClient::create(kApi, PlainHttp::refused, "/nonexistent/marlin-ca.pem");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ErrorRecord::from_code("SERVICE_UNAVAILABLE"));
}

TEST(ApiClientCreate, FixedClientSettings) {
    const auto client = ApiClient::create("https://api.test/api/launcher//", PlainHttp::refused);
    ASSERT_TRUE(client);
    const net::ClientOptions& o = client->http().options();
    EXPECT_EQ(o.user_agent, std::string("L2MarlinLauncher/") + build::launcher_version);
    EXPECT_EQ(o.connect_timeout, std::chrono::seconds(5));
    EXPECT_EQ(o.total_timeout, std::chrono::seconds(15));
    EXPECT_FALSE(o.allow_plain_http_loopback);
    EXPECT_TRUE(o.extra_trust_anchors.empty());

    EXPECT_EQ(client->url_for("login/2fa"), "https://api.test/api/launcher/login/2fa");
    EXPECT_EQ(client->url_for("news-image/some-slug"), "https://api.test/api/launcher/news-image/some-slug");

    const auto loopback = ApiClient::create("http://localhost/api/launcher", PlainHttp::development_hosts);
    ASSERT_TRUE(loopback);
    EXPECT_TRUE(loopback->http().options().allow_plain_http_loopback);
}

TEST(ApiClientCreate, InjectedLimitsReplaceTheLaunchersOwn) {
    const auto client = ApiClient::create(kApi, PlainHttp::refused, {},
                                          RequestLimits{std::chrono::seconds(40), std::chrono::seconds(90)});
    ASSERT_TRUE(client);
    EXPECT_EQ(client->http().options().connect_timeout, std::chrono::seconds(40));
    EXPECT_EQ(client->http().options().total_timeout, std::chrono::seconds(90));
}

TEST(ApiClientCreate, CopiesShareTheBaseAndClient) {
    const auto client = ApiClient::create(kApi, PlainHttp::refused);
    ASSERT_TRUE(client);
    const ApiClient copy = *client;
    EXPECT_EQ(copy.base(), client->base());
    EXPECT_EQ(&copy.http().options(), &client->http().options());
}

}  // namespace
}  // namespace marlin::api
