// News images, fetched by the core because the web UI has no network access
// of its own, and handed over as "data:" URLs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"

namespace marlin::portal {

// Largest image accepted; an image of exactly this size passes.
inline constexpr std::uint64_t kMaxNewsImageBytes = 2'097'152;

// Widest and tallest picture accepted, in pixels: room for a card on any
// screen, while a few KiB announcing more can make the web view draw
// hundreds of MiB.
inline constexpr std::uint64_t kMaxNewsImageSide = 4096;

// The accepted Content-Type values, compared exactly: no parameters, no
// other letter case.
inline constexpr std::array<std::string_view, 4> kNewsImageTypes = {"image/jpeg", "image/webp", "image/avif",
                                                                    "image/png"};

// "data:<type>;base64,<Base64 of the body>" of GET "news-image/<slug>" on
// the client's HTTP client, without a bearer or any other header of its
// own. A blocking call.
//
// Outcomes: a slug that fails is_valid_slug gives "VALIDATION" and sends
// nothing; a request that gets no answer head (no connection, a time-out
// before the head) gives "OFFLINE"; a non-2xx status (redirects are never
// followed), a missing or other content type, a body over
// kMaxNewsImageBytes (refused as soon as it is announced or crosses the
// cap, never read further), a failure while reading the body, and a body
// the web view would decode whose header is unreadable or announces a side
// over kMaxNewsImageSide give "NEWS_IMAGE".
Result<std::string> get_news_image(const api::ApiClient& client, std::string_view slug);

}  // namespace marlin::portal
