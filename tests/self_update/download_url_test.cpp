/*
 * Checks the rules for an installer address and the request made from it. validate_download_url
 * compares the address with the API client's origin and with the one path that belongs to the
 * given version, and rejects anything else as a metadata failure. download_request then turns an
 * address into a GET with its own time limit. It does not repeat the validation, so the address
 * has to be validated first.
 */
#include "core/self_update/download_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace marlin::self_update {
namespace {

api::ApiClient client(std::string_view base) {
    auto api = api::ApiClient::create(base, api::PlainHttp::refused);
    EXPECT_TRUE(api.has_value()) << base;
    return std::move(*api);
}

TEST(DownloadUrl, AcceptsOnlyTheApiOriginAndTheExactInstallerPath) {
    // Only the origin of the base address matters for downloads: the accepted path does not lie
    // under /api/launcher.
    const api::ApiClient api = client("https://launcher.example/api/launcher");
    // The version is part of the file name, so this path is right for 0.2.0 and for no other
    // version.
    constexpr std::string_view kPath = "/downloads/launcher/L2MarlinLauncher-0.2.0-x64-setup.exe";
    const std::string good = "https://launcher.example" + std::string(kPath);
    struct Case {
        std::string url;
        bool accepted;
    };
    // Addresses are compared in normal form: the default port 443 goes away, scheme and host
    // become lower case, and x/../ is resolved. The path must then match to the letter, so
    // lower-case letters in the file name, %2E for a dot or a final slash are refused. A bare ? or
    // # is refused even with nothing after it, as is user information in any form.
    for (const Case& c : {
             Case{good, true},
             Case{"https://launcher.example:443" + std::string(kPath), true},  // the default port
             Case{"HTTPS://LAUNCHER.example" + std::string(kPath), true},      // the parser's normal form
             Case{"https://launcher.example/downloads/launcher/x/../L2MarlinLauncher-0.2.0-x64-setup.exe", true},
             Case{good + "?", false},
             Case{good + "?a=1", false},
             Case{good + "#", false},
             Case{good + "#top", false},
             Case{"https://user@launcher.example" + std::string(kPath), false},
             Case{"https://user:pw@launcher.example" + std::string(kPath), false},
             Case{"https://:pw@launcher.example" + std::string(kPath), false},
             Case{"http://launcher.example" + std::string(kPath), false},
             Case{"https://launcher.example:8443" + std::string(kPath), false},
             Case{"https://other.example" + std::string(kPath), false},
             Case{"https://sub.launcher.example" + std::string(kPath), false},
             Case{"https://launcher.example/downloads/launcher/l2marlinlauncher-0.2.0-x64-setup.exe", false},
             Case{"https://launcher.example/downloads/launcher/L2MarlinLauncher-0.2.1-x64-setup.exe", false},
             Case{"https://launcher.example/downloads/launcher/L2MarlinLauncher-0.2.0-x64-setup.exe/", false},
             Case{"https://launcher.example/api/launcher/L2MarlinLauncher-0.2.0-x64-setup.exe", false},
             Case{"https://launcher.example/downloads/launcher/L2MarlinLauncher-0.2.0-x64-setup%2Eexe", false},
             Case{"/downloads/launcher/L2MarlinLauncher-0.2.0-x64-setup.exe", false},
             Case{"", false},
         }) {
        // The version is fixed at 0.2.0, so the row for 0.2.1 fails although its address is well
        // formed.
        const auto checked = validate_download_url(api, "0.2.0", c.url);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.url;
        // Each refusal carries the same code, whichever rule the address broke.
        if (!checked) {
            EXPECT_EQ(checked.error().code, Code::LAUNCHER_UPDATE_METADATA) << c.url;
        }
    }
}

TEST(DownloadUrl, TheVersionMustBeASemanticVersionAndIsUsedUnchanged) {
    // Port 9443 is not the default for https, so it is part of the origin and has to appear in the
    // address.
    const api::ApiClient api = client("https://launcher.example:9443/api/launcher");
    // The pre-release part goes into the file name as it stands, hyphen and dot included.
    EXPECT_TRUE(validate_download_url(
        api, "0.3.0-beta.1",
        "https://launcher.example:9443/downloads/launcher/L2MarlinLauncher-0.3.0-beta.1-x64-setup.exe"));
    for (std::string_view version : {"v0.2.0", "0.2", ""}) {
        // The address is built from the same bad version, so the names agree and the refusal can
        // come only from the version check. The empty version gives
        // L2MarlinLauncher--x64-setup.exe.
        const std::string url = "https://launcher.example:9443/downloads/launcher/L2MarlinLauncher-" +
                                std::string(version) + "-x64-setup.exe";
        const auto checked = validate_download_url(api, version, url);
        ASSERT_FALSE(checked.has_value()) << version;
        EXPECT_EQ(checked.error().code, Code::LAUNCHER_UPDATE_METADATA);
    }
    EXPECT_EQ(installer_file_name("0.2.0"), "L2MarlinLauncher-0.2.0-x64-setup.exe");
}

TEST(DownloadUrl, TheRequestIsAPlainGetWithItsOwnLimit) {
    const api::ApiClient api = client("https://launcher.example/api/launcher");
    // The path /x is not an installer path, yet it goes into the request unchanged.
    const net::Request request = download_request(api, "https://launcher.example/x", std::chrono::seconds(120));
    EXPECT_EQ(request.method, net::Method::get);
    EXPECT_EQ(request.url, "https://launcher.example/x");
    // The limit is passed on as the total time for the request: 120 seconds become 120'000
    // milliseconds.
    EXPECT_EQ(request.total_timeout, std::chrono::milliseconds(120'000));
    EXPECT_FALSE(request.body.has_value());
    // The request is made through the API client but carries no credentials to the download
    // address.
    EXPECT_EQ(request.headers.get("Authorization"), std::nullopt);
}

}  // namespace
}  // namespace marlin::self_update
