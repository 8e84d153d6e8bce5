/*
 * Each function gets its address from page_url and hands the href to the opener as its last step,
 * so an earlier failure returns with nothing opened. A failed opener gives a different code in
 * each.
 */
#include "core/portal/site_links.hpp"

#include <optional>
#include <string>

#include "core/platform/log.hpp"
#include "core/portal/log_domain.hpp"
#include "core/portal/page_url.hpp"
#include "core/portal/slug.hpp"

namespace marlin::portal {

Result<void> open_news_article(const net::Url& api_base, std::string_view slug, const SiteSettings& site,
                               platform::UrlOpener& opener) {
    if (!is_valid_slug(slug)) return models::fail(Code::VALIDATION);
    // Declared outside the try because it is read after it; the failure is a placeholder until
    // page_url answers.
    Result<net::Url> url = models::fail(Code::SERVICE_UNAVAILABLE);
    try {
        // The slug needs no escaping, having only lower-case letters, digits and hyphens: "abc-1"
        // gives "/noticias/abc-1".
        std::string path = "/noticias/";
        path.append(slug);
        url = page_url(api_base, path, site);
    } catch (...) {
        platform::log::caught(kLogDomain, "open_news_article");
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
    if (!url) return models::Unexpected(url.error());
    if (!opener.open(url->href())) return models::fail(Code::LINK_UNAVAILABLE);
    return {};
}

Result<void> open_web_page(const net::Url& api_base, WebPage page, const SiteSettings& site,
                           platform::UrlOpener& opener) {
    const std::optional<std::string_view> path = page.page_path();
    if (!path) return models::fail(Code::LINK_UNAVAILABLE);
    const Result<net::Url> url = page_url(api_base, *path, site);
    if (!url) return models::Unexpected(url.error());
    if (!opener.open(url->href())) return models::fail(Code::SERVICE_UNAVAILABLE);
    return {};
}

}  // namespace marlin::portal
