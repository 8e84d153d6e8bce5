// The deployment settings that decide where the site's pages live. Start-up
// passes the built-in values; tests pass their own.
#pragma once

#include <string>

namespace marlin::portal {

struct SiteSettings {
    // The host of the production API base address, in the URL parser's
    // normal form (lower case). Page links made from an API base on this
    // host go to the site root; from any other host, to that host's root.
    std::string production_api_host;
    // The https root address of the site, ending in "/".
    std::string site_root;
};

}  // namespace marlin::portal
