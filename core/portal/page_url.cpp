/*
 * Picks the base by an exact host comparison and joins the page path to it. A root that does not
 * parse and a join that fails both leave the optional empty, so one check answers for both.
 */
#include "core/portal/page_url.hpp"
#include "core/platform/log.hpp"
#include "core/portal/log_domain.hpp"

#include <optional>
#include <utility>

namespace marlin::portal {

Result<net::Url> page_url(const net::Url& api_base, std::string_view page_path, const SiteSettings& site) {
    try {
        std::optional<net::Url> url;
        if (api_base.host() == site.production_api_host) {
            if (const std::optional<net::Url> root = net::Url::parse(site.site_root)) url = root->join(page_path);
        } else {
            url = api_base.join(page_path);
        }
        if (!url) return models::fail(Code::SERVICE_UNAVAILABLE);
        return std::move(*url);
    } catch (...) {
        platform::log::caught(kLogDomain, "page_url");
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
}

}  // namespace marlin::portal
