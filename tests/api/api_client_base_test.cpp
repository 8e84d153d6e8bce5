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
    bool require_https;
    // The kept base's text form, or null when the text is refused.
    const char* accepted_as;
};

std::ostream& operator<<(std::ostream& os, const BaseCase& c) {
    return os << '"' << c.text << "\" require_https=" << c.require_https;
}

class BaseAddress : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseAddress, IsAcceptedOrRefusedWithServiceUnavailable) {
    const BaseCase& c = GetParam();
    const auto client = ApiClient::create(c.text, c.require_https);
    if (c.accepted_as == nullptr) {
        ASSERT_FALSE(client) << "accepted as " << client->base().href();
        EXPECT_EQ(json::to_bytes(client.error()),
                  R"({"code":"SERVICE_UNAVAILABLE","message":"El servicio no está disponible. Inténtalo más tarde.","offline":false})");
        EXPECT_FALSE(client.error().connectFailed);
    } else {
        ASSERT_TRUE(client) << json::to_bytes(client.error());
        EXPECT_EQ(client->base().href(), c.accepted_as);
        EXPECT_EQ(client->base().path(), "/api/launcher");
    }
}

constexpr const char* kApi = "https://api.test/api/launcher";

INSTANTIATE_TEST_SUITE_P(
    TrailingSlashesAndPath, BaseAddress,
    ::testing::Values(BaseCase{"https://api.test/api/launcher", true, kApi},
                      BaseCase{"https://api.test/api/launcher/", true, kApi},
                      BaseCase{"https://api.test/api/launcher////", true, kApi},
                      // Scheme, host and default port in the parser's normal form.
                      BaseCase{"HTTPS://API.Test:443/api/launcher/", true, kApi},
                      BaseCase{"https://api.test:8443/api/launcher", true, "https://api.test:8443/api/launcher"},
                      BaseCase{"https://api.test/api/launcher/v2", true, nullptr},
                      BaseCase{"https://api.test/api/launcher/v2/", true, nullptr},
                      BaseCase{"https://api.test/api", true, nullptr},
                      BaseCase{"https://api.test/api/", true, nullptr},
                      BaseCase{"https://api.test/", true, nullptr},
                      BaseCase{"https://api.test", true, nullptr},
                      BaseCase{"https://api.test/API/launcher", true, nullptr},
                      BaseCase{"https://api.test/api/Launcher", true, nullptr},
                      BaseCase{"https://api.test/api/launcherx", true, nullptr},
                      BaseCase{"https://api.test/api/launcher%2F", true, nullptr},
                      BaseCase{"https://api.test//api/launcher", true, nullptr},
                      // Only "/" is trimmed: a blank after it leaves the slash in the path.
                      BaseCase{"https://api.test/api/launcher/ ", true, nullptr}));

INSTANTIATE_TEST_SUITE_P(
    CredentialsQueryFragment, BaseAddress,
    ::testing::Values(BaseCase{"https://user@api.test/api/launcher", true, nullptr},
                      BaseCase{"https://user:secret@api.test/api/launcher", true, nullptr},
                      BaseCase{"https://:secret@api.test/api/launcher", true, nullptr},
                      BaseCase{"https://user:@api.test/api/launcher", true, nullptr},
                      // Empty credentials are no credentials to the standard
                      // parser: nothing of them is kept.
                      BaseCase{"https://:@api.test/api/launcher", true, kApi},
                      BaseCase{"https://api.test/api/launcher?", true, nullptr},
                      BaseCase{"https://api.test/api/launcher?a=1", true, nullptr},
                      // The slash is trimmed first, which leaves a bare "?".
                      BaseCase{"https://api.test/api/launcher?/", true, nullptr},
                      BaseCase{"https://api.test/api/launcher/?", true, nullptr},
                      BaseCase{"https://api.test/api/launcher#", true, nullptr},
                      BaseCase{"https://api.test/api/launcher#top", true, nullptr},
                      BaseCase{"https://api.test/api/launcher/#", true, nullptr}));

INSTANTIATE_TEST_SUITE_P(
    SchemesAndLoopback, BaseAddress,
    ::testing::Values(BaseCase{"http://localhost/api/launcher", true, nullptr},
                      BaseCase{"http://localhost/api/launcher", false, "http://localhost/api/launcher"},
                      BaseCase{"http://LOCALHOST:8080/api/launcher/", false, "http://localhost:8080/api/launcher"},
                      BaseCase{"http://127.0.0.1:8080/api/launcher", true, nullptr},
                      BaseCase{"http://127.0.0.1:8080/api/launcher", false, "http://127.0.0.1:8080/api/launcher"},
                      BaseCase{"http://[::1]:8080/api/launcher", true, nullptr},
                      BaseCase{"http://[::1]:8080/api/launcher", false, "http://[::1]:8080/api/launcher"},
                      // Other loopback addresses and spellings are not development hosts.
                      BaseCase{"http://127.0.0.2/api/launcher", false, nullptr},
                      BaseCase{"http://localhost./api/launcher", false, nullptr},
                      BaseCase{"http://api.test/api/launcher", false, nullptr},
                      BaseCase{"http://api.test/api/launcher", true, nullptr},
                      BaseCase{"http://10.0.0.1/api/launcher", false, nullptr},
                      BaseCase{"https://localhost/api/launcher", false, "https://localhost/api/launcher"},
                      BaseCase{"ftp://api.test/api/launcher", false, nullptr},
                      BaseCase{"ws://localhost/api/launcher", false, nullptr},
                      BaseCase{"file:///api/launcher", false, nullptr},
                      BaseCase{"api.test/api/launcher", false, nullptr},
                      BaseCase{"//api.test/api/launcher", false, nullptr},
                      BaseCase{"https://", true, nullptr},
                      BaseCase{"https://exa mple.test/api/launcher", true, nullptr},
                      BaseCase{"https://api.test:99999/api/launcher", true, nullptr},
                      BaseCase{"", true, nullptr},
                      BaseCase{"///", true, nullptr}));

TEST(ApiClientCreate, UnreadableTrustAnchorsAreServiceUnavailable) {
    const auto missing = ApiClient::create(kApi, true, "/nonexistent/marlin-ca.pem");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ErrorRecord::from_code("SERVICE_UNAVAILABLE"));
}

TEST(ApiClientCreate, FixedClientSettings) {
    const auto client = ApiClient::create("https://api.test/api/launcher//", true);
    ASSERT_TRUE(client);
    const net::ClientOptions& o = client->http().options();
    EXPECT_EQ(o.user_agent, std::string("L2MarlinLauncher/") + build::launcher_version);
    EXPECT_EQ(o.connect_timeout, std::chrono::seconds(5));
    EXPECT_EQ(o.total_timeout, std::chrono::seconds(15));
    EXPECT_FALSE(o.allow_plain_http_loopback);
    EXPECT_TRUE(o.extra_trust_anchors.empty());

    EXPECT_EQ(client->url_for("login/2fa"), "https://api.test/api/launcher/login/2fa");
    EXPECT_EQ(client->url_for("news-image/some-slug"), "https://api.test/api/launcher/news-image/some-slug");

    const auto loopback = ApiClient::create("http://localhost/api/launcher", false);
    ASSERT_TRUE(loopback);
    EXPECT_TRUE(loopback->http().options().allow_plain_http_loopback);
}

TEST(ApiClientCreate, InjectedLimitsReplaceTheLaunchersOwn) {
    const auto client =
        ApiClient::create(kApi, true, {}, RequestLimits{std::chrono::seconds(40), std::chrono::seconds(90)});
    ASSERT_TRUE(client);
    EXPECT_EQ(client->http().options().connect_timeout, std::chrono::seconds(40));
    EXPECT_EQ(client->http().options().total_timeout, std::chrono::seconds(90));
}

TEST(ApiClientCreate, CopiesShareTheBaseAndClient) {
    const auto client = ApiClient::create(kApi, true);
    ASSERT_TRUE(client);
    const ApiClient copy = *client;
    EXPECT_EQ(copy.base(), client->base());
    EXPECT_EQ(&copy.http().options(), &client->http().options());
}

}  // namespace
}  // namespace marlin::api
