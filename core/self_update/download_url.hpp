// Which installer addresses the launcher accepts, and the request that
// fetches one.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/net/http_request.hpp"

namespace marlin::self_update {

// "L2MarlinLauncher-<version>-x64-setup.exe"
std::string installer_file_name(std::string_view version);

// The address must have the API's origin (scheme, host, port; a default
// port counts as that port), no user name, password, query or fragment
// (not even a bare "?" or "#"), and exactly the path
// "/downloads/launcher/" + installer_file_name(version), compared byte for
// byte after parsing. "SERVICE_UNAVAILABLE" when the API base gives no
// root address; every other failure, a version that is not a semantic
// version included, "LAUNCHER_UPDATE_METADATA".
Result<void> validate_download_url(const api::ApiClient& api, std::string_view version, std::string_view url);

// A GET of `url` on the API's HTTP client (which follows no redirect),
// whose whole exchange is limited to `timeout` in place of the client's
// usual limit.
net::Request download_request(const api::ApiClient& api, std::string_view url, std::chrono::milliseconds timeout);

}  // namespace marlin::self_update
