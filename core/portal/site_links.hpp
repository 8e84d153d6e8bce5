// Opening pages of the site in the player's browser: the bodies of the
// "open_news" and "open_web" commands. Both are short and run on the
// window's thread; the browser is started, never waited for.
#pragma once

#include <string_view>

#include "core/models/error_record.hpp"
#include "core/net/url.hpp"
#include "core/platform/url_opener.hpp"
#include "core/portal/site_settings.hpp"
#include "core/portal/web_page.hpp"

namespace marlin::portal {

// Opens "/noticias/<slug>" (see page_url). "VALIDATION" for a slug that
// fails is_valid_slug, the failure of page_url, or "LINK_UNAVAILABLE" when
// the opener fails; nothing is opened on any failure.
Result<void> open_news_article(const net::Url& api_base, std::string_view slug, const SiteSettings& site,
                               platform::UrlOpener& opener);

// Opens the page of `page` (see page_url). `discord` has no page and gives
// "LINK_UNAVAILABLE" without opening anything; otherwise the failure of
// page_url, or "SERVICE_UNAVAILABLE" when the opener fails.
Result<void> open_web_page(const net::Url& api_base, WebPage page, const SiteSettings& site,
                           platform::UrlOpener& opener);

}  // namespace marlin::portal
