// The address of a page of the site.
#pragma once

#include <string_view>

#include "core/models/error_record.hpp"
#include "core/net/url.hpp"
#include "core/portal/site_settings.hpp"

namespace marlin::portal {

// `page_path` resolved as a URL reference against the site root when the
// API base's host is the production API host, else against the API base
// itself; an absolute path ("/panel") so replaces the root's path (or
// "/api/launcher"). "SERVICE_UNAVAILABLE" when the site root does not parse
// or the reference does not resolve.
Result<net::Url> page_url(const net::Url& api_base, std::string_view page_path, const SiteSettings& site);

}  // namespace marlin::portal
