/*
 * Fetches one image and returns it as text. The slug is checked before anything is sent; then the
 * head handler judges status, type and announced length while the body handler only gathers bytes,
 * both writing to locals of get_news_image. The gathered body is measured by its own header before
 * it is encoded.
 */
#include "core/portal/news_image.hpp"

#include <algorithm>
#include <optional>

#include "core/crypto/base64.hpp"
#include "core/net/http_request.hpp"
#include "core/platform/log.hpp"
#include "core/portal/image_header.hpp"
#include "core/portal/log_domain.hpp"
#include "core/portal/slug.hpp"

namespace marlin::portal {

namespace {

bool is_accepted_type(std::string_view type) noexcept {
    return std::find(kNewsImageTypes.begin(), kNewsImageTypes.end(), type) != kNewsImageTypes.end();
}

// Bytes that no decoder of the web view takes are never drawn, so only what
// it would decode is bounded; whatever the server named them.
bool fits_the_card(std::string_view body) noexcept {
    const ImageHeader header = read_image_header(body);
    switch (header.kind) {
        case ImageHeader::Kind::not_an_image: return true;
        case ImageHeader::Kind::sized: return header.width <= kMaxNewsImageSide && header.height <= kMaxNewsImageSide;
        case ImageHeader::Kind::unreadable: return false;
    }
    // Reached only by a kind outside the enumeration, which is refused like an unreadable header.
    return false;
}

}  // namespace

Result<std::string> get_news_image(const api::ApiClient& client, std::string_view slug) {
    if (!is_valid_slug(slug)) return models::fail(Code::VALIDATION);
    try {
        net::Request request;
        request.method = net::Method::get;
        std::string path = "news-image/";
        path.append(slug);
        request.url = client.url_for(path);
        // The body handler counts nothing, so a body that announces no length is bounded by this
        // cap alone.
        request.max_body_bytes = kMaxNewsImageBytes;

        bool head_seen = false;
        std::string_view type;
        std::string body;
        net::StreamHandlers handlers;
        handlers.on_head = [&](const net::Response& head) {
            head_seen = true;
            if (!head.is_success()) return false;
            const std::optional<std::string_view> given = head.content_type();
            if (!given || !is_accepted_type(*given)) return false;
            // Points at the static list, not into the head, which is gone
            // once the transfer ends.
            type = *std::find(kNewsImageTypes.begin(), kNewsImageTypes.end(), *given);
            // Checked before the reserve, so an announced 2097153 bytes is refused without
            // allocating and the cast never sees more than 2097152.
            if (const std::optional<std::uint64_t> length = head.content_length()) {
                if (*length > kMaxNewsImageBytes) return false;
                body.reserve(static_cast<std::size_t>(*length));
            }
            return true;
        };
        handlers.on_body = [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        };

        const auto answer = client.http().send(request, handlers);
        // The head handler sets head_seen before it judges anything, so an error after that point
        // concerns the image, and only an earlier one is reported as offline.
        if (!answer) {
            if (head_seen) return models::fail(Code::NEWS_IMAGE);
            return models::Unexpected(api::offline_error(answer.error()));
        }
        // The type stays empty until a head passes the status and type checks.
        if (type.empty() || !fits_the_card(body)) return models::fail(Code::NEWS_IMAGE);

        std::string url = "data:";
        url.append(type);
        url.append(";base64,");
        url.append(crypto::base64_encode(std::string_view(body)));
        return url;
    } catch (...) {
        platform::log::caught(kLogDomain, "get_news_image");
        return models::fail(Code::NEWS_IMAGE);
    }
}

}  // namespace marlin::portal
