// How a request of the window's own scheme is answered from the embedded
// files: path clean-up, the fallbacks that make every unknown path the
// single-page document, content types, headers and the page's policy.
// A pure function, so the rules are tested without a web view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/embedded_assets.hpp"

namespace marlin::framework {

struct AssetResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of this name (exact name), or null.
    const std::string* header(std::string_view name) const noexcept;
};

// `path` is the request's path, possibly still with its query and fragment;
// `origin` the requesting window's origin; `policy` the configured
// content-security policy, if any.
AssetResponse serve_asset(const config::EmbeddedAssetTable& assets, std::string_view path, std::string_view origin,
                          std::optional<std::string_view> policy);

// The lookup key of a request path: query and fragment cut, one trailing
// "/" removed, percent-decoded (bytes that are not UTF-8 replaced), the
// empty path standing for "index.html", then "/" and the path's components
// joined by "/" ("\" separates too; empty and "." components are dropped).
std::string asset_key(std::string_view path);

// The content type sent for a file: by its leading bytes where they carry a
// known signature (not for ".svg"), else by extension, else "text/html".
std::string_view asset_content_type(std::string_view key, std::string_view bytes) noexcept;

}  // namespace marlin::framework
