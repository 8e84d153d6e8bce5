/*
 * Parses the text once, then turns it down at the first failed check; a query or fragment counts
 * by presence, not by content.
 */
#include "core/presence/public_url.hpp"

#include "core/net/url.hpp"

namespace marlin::presence {

bool is_public_https_url(std::string_view text) {
    const auto url = net::Url::parse(text);
    if (!url || !url->is_https()) return false;
    if (url->host().empty() || url->host() == "localhost") return false;
    if (url->host_is_ip()) return false;
    if (url->has_credentials()) return false;
    return !url->query() && !url->fragment();
}

}  // namespace marlin::presence
