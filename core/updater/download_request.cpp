/*
 * Builds the requests that fetch one object by its digest and checks what the response heads say
 * about it. A target address has to pass every test in storage_request before a request exists,
 * and text taken from a redirect gets only a character check in redirect_location. The resume
 * offset links the two halves: the one put into the request must also be given to
 * content_range_matches. No state is kept between calls.
 */
#include "core/updater/download_request.hpp"

#include <charconv>

#include "core/net/url.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::updater {
namespace {

ErrorRecord refused() noexcept { return ErrorRecord::of(Code::SERVICE_UNAVAILABLE); }

std::string decimal(std::uint64_t value) {
    char digits[24];
    // The largest 64-bit value has 20 digits, so the conversion always fits; no terminator is
    // written, hence the end pointer.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The parser gives hosts in lower case; the setting may not be.
bool host_under(std::string_view host, std::string_view suffix) noexcept {
    // The leading dot makes the match start at a label: ".cdn.test" accepts "a.cdn.test" but
    // neither "badcdn.test" nor "cdn.test". The length test also keeps the subtraction below from
    // wrapping.
    if (suffix.empty() || suffix.front() != '.' || host.size() <= suffix.size()) return false;
    const std::string_view tail = host.substr(host.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (tail[i] != ascii_lower(suffix[i])) return false;
    }
    return true;
}

}  // namespace

std::string file_resource_path(std::string_view object_digest) {
    std::string path(kUpdateRootPath);
    path += "files/";
    path += object_digest;
    return path;
}

void add_channel_headers(net::Request& request, std::uint64_t offset) {
    request.headers.set("X-Marlin-Direct", "1");
    request.headers.set("X-Marlin-Delivery", "direct-v1");
    add_resume_range(request, offset);
}

void add_resume_range(net::Request& request, std::uint64_t offset) {
    if (offset > 0) request.set_range_from(offset);
}

Result<net::Request> storage_request(const api::ApiClient& api, std::string_view target, std::string_view object_digest,
                                     std::string_view storage_host_suffix, std::chrono::milliseconds total_timeout) {
    const auto url = net::Url::parse(target);
    if (!url) return std::unexpected(refused());
    const net::Url& base = api.base();

    // Only a plain http base earns this exemption; under an https base, even its own origin must
    // pass the host tests.
    const bool same_origin = base.scheme() == "http" && url->same_origin(base);
    if (!same_origin) {
        if (!url->is_https() || url->host_kind() != net::HostKind::domain) return std::unexpected(refused());
        if (!host_under(url->host(), storage_host_suffix)) return std::unexpected(refused());
        if (url->port().has_value()) return std::unexpected(refused());
    }
    if (url->has_credentials() || url->fragment().has_value()) return std::unexpected(refused());

    // The leading slash makes the digest a whole path segment, not the end of a longer name.
    std::string tail = "/files/";
    tail += object_digest;
    if (!std::string_view(url->path()).ends_with(tail)) return std::unexpected(refused());

    net::Request request;
    request.method = net::Method::get;
    request.url = url->href();
    request.headers.set("Accept-Encoding", "identity");
    request.total_timeout = total_timeout;
    return request;
}

Result<std::string> redirect_location(const net::Response& head) {
    const auto location = head.location();
    if (!location) return models::fail(Code::UPDATE_NETWORK);
    for (const char c : *location) {
        // Where char is signed, bytes above 0x7f are negative and fail the first comparison
        // instead.
        if (c < 0x21 || c > 0x7e) return models::fail(Code::UPDATE_NETWORK);
    }
    return std::string(*location);
}

std::string expected_content_range(std::uint64_t offset, std::uint64_t object_size) {
    // The last position is inclusive: offset 100 of 1000 bytes gives "bytes 100-999/1000". Size 0
    // would wrap without the guard.
    const std::uint64_t last = object_size == 0 ? 0 : object_size - 1;
    std::string text = "bytes ";
    text += decimal(offset);
    text += '-';
    text += decimal(last);
    text += '/';
    text += decimal(object_size);
    return text;
}

bool content_range_matches(const net::Response& head, std::uint64_t offset, std::uint64_t object_size) {
    const auto fields = head.headers.get_all("Content-Range");
    // Compared as exact text, so a shorter range than the full remainder is refused too.
    return fields.size() == 1 && fields.front() == expected_content_range(offset, object_size);
}

bool content_encoding_acceptable(const net::Response& head) {
    const auto fields = head.headers.get_all("Content-Encoding");
    return fields.empty() || (fields.size() == 1 && fields.front() == "identity");
}

}  // namespace marlin::updater
