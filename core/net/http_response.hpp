// The answer to one HTTP request: the final status and head (interim 1xx
// answers are dropped; redirects are never followed) and, when collected,
// the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/net/headers.hpp"
#include "core/text/wipe.hpp"

namespace marlin::net {

struct Response {
    int status = 0;
    // Every field of the head, in order and as received (no decoding).
    Headers headers;
    // The whole body when the request was sent without a body handler;
    // empty otherwise. Its storage is wiped when it is released.
    SecretString body;
    // Number of body bytes received (and delivered to the handler).
    std::uint64_t body_size = 0;

    Response() = default;
    Response(const Response&) = default;
    Response(Response&&) noexcept = default;
    Response& operator=(const Response&) = default;
    Response& operator=(Response&&) noexcept = default;
    ~Response() { wipe_text(body); }

    bool is_success() const noexcept { return status >= 200 && status <= 299; }
    bool is_redirect() const noexcept { return status >= 300 && status <= 399; }

    // First value of a field, case-insensitive name.
    std::optional<std::string_view> header(std::string_view name) const { return headers.get(name); }
    std::optional<std::string_view> location() const { return headers.get("Location"); }
    std::optional<std::string_view> content_range() const { return headers.get("Content-Range"); }
    std::optional<std::string_view> content_encoding() const { return headers.get("Content-Encoding"); }
    std::optional<std::string_view> content_type() const { return headers.get("Content-Type"); }
    // The announced length: present only when every Content-Length field
    // is the same run of decimal digits.
    std::optional<std::uint64_t> content_length() const;
};

}  // namespace marlin::net
