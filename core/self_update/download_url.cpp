/*
 * Builds the one installer path allowed for a version, checks a URL against it and the API's
 * origin, and prepares the GET. `download_request` does no checking itself, so the URL has to go
 * through `validate_download_url` first.
 */
#include "core/self_update/download_url.hpp"

#include "core/net/url.hpp"
#include "core/text/semver.hpp"

namespace marlin::self_update {

std::string installer_file_name(std::string_view version) {
    std::string name = "L2MarlinLauncher-";
    name += version;
    name += "-x64-setup.exe";
    return name;
}

Result<void> validate_download_url(const api::ApiClient& api, std::string_view version, std::string_view url) {
    // Resolved before the version is looked at, so an unusable base is reported as
    // SERVICE_UNAVAILABLE even when the version is malformed too.
    const auto root = api.base().join("/");
    if (!root) return models::fail(Code::SERVICE_UNAVAILABLE);
    // Version "1.2.3" gives "/downloads/launcher/L2MarlinLauncher-1.2.3-x64-setup.exe".
    const std::string expected_path = "/downloads/launcher/" + installer_file_name(version);
    if (!text::SemanticVersion::parse(version)) return models::fail(Code::LAUNCHER_UPDATE_METADATA);
    const auto address = net::Url::parse(url);
    if (!address || !address->same_origin(*root)) return models::fail(Code::LAUNCHER_UPDATE_METADATA);
    if (address->has_credentials() || address->query() || address->fragment()) {
        return models::fail(Code::LAUNCHER_UPDATE_METADATA);
    }
    if (address->path() != expected_path) return models::fail(Code::LAUNCHER_UPDATE_METADATA);
    return {};
}

net::Request download_request(const api::ApiClient&, std::string_view url, std::chrono::milliseconds timeout) {
    net::Request request;
    request.method = net::Method::get;
    request.url = std::string(url);
    request.total_timeout = timeout;
    return request;
}

}  // namespace marlin::self_update
