// Serving the embedded UI files to the web view under our own scheme,
// registered as secure and CORS-enabled so the page is a secure context and
// its module script loads like one from a web origin.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "core/config/embedded_assets.hpp"

namespace marlin::framework {

// `assets` must outlive the context; `policy` is the configured
// content-security policy (empty: none).
void register_app_scheme(WebKitWebContext* context, const config::EmbeddedAssetTable& assets, std::string policy);

}  // namespace marlin::framework
