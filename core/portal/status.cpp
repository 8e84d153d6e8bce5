/*
 * Requests the status and trims its news in place before returning it; a failed request passes
 * through unchanged.
 */
#include "core/portal/status.hpp"

#include <iterator>

#include "core/portal/slug.hpp"

namespace marlin::portal {

void retain_valid_news(std::vector<models::News>& news) {
    std::erase_if(news, [](const models::News& item) { return !is_valid_slug(item.slug); });
}

Result<models::Status> get_status(const api::ApiClient& client) {
    Result<models::Status> status = client.request<models::Status>(net::Method::get, "status");
    if (!status) return status;
    std::vector<models::News>& news = status->news;
    // Cut before filtering, so an item dropped for its slug is not replaced by a later one.
    if (news.size() > kMaxNews) news.erase(std::next(news.begin(), static_cast<std::ptrdiff_t>(kMaxNews)), news.end());
    retain_valid_news(news);
    return status;
}

}  // namespace marlin::portal
