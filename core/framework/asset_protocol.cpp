/*
 * Turns a request path into a response made from the embedded asset table. serve_asset reduces the
 * path to a key, tries that key and its fallbacks in a fixed order, and answers with the first
 * entry the table holds. Content type and policy sources are looked up for the candidate that
 * matched, not for the path that was asked for. Nothing is kept between calls.
 */
#include "core/framework/asset_protocol.hpp"

#include "core/framework/content_policy.hpp"
#include "core/text/percent.hpp"
#include "core/text/utf8.hpp"

namespace marlin::framework {

namespace {

// The UTF-8 repair has to follow the decoding, since an escape such as %FF yields a byte that is
// not valid UTF-8.
std::string percent_decode(std::string_view text) { return text::to_valid_utf8(text::percent_decode(text)); }

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) noexcept { return bytes.starts_with(prefix); }

std::optional<std::string_view> type_by_signature(std::string_view b) noexcept {
    using namespace std::string_view_literals;
    if (starts_with_bytes(b, "wOFF"sv) || starts_with_bytes(b, "wOF2"sv)) return "application/font-woff";
    // RIFF is a container that other formats share, so bytes 8 to 11 must name WEBP as well. The
    // size check also keeps substr from throwing inside this noexcept function.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF"sv && b.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with_bytes(b, "\xff\xd8\xff"sv)) return "image/jpeg";
    if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
    return std::nullopt;
}

void finish_headers(AssetResponse& response, std::string_view origin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
}

}  // namespace

// The result points into `headers`, so it is valid only until that vector changes.
const std::string* AssetResponse::header(std::string_view name) const noexcept {
    for (const auto& [key, value] : headers) {
        if (key == name) return &value;
    }
    return nullptr;
}

// For example "/a//./b%2Fc/?x=1" is cut to "/a//./b%2Fc", decoded to "/a//./b/c" and joined as
// "/a/b/c".
std::string asset_key(std::string_view path) {
    // The cut comes before the decoding, so an escaped "%3F" stays part of the name.
    const std::size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos) path = path.substr(0, cut);
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    std::string_view rest = decoded;
    if (rest.empty())
        rest = "index.html";
    else if (rest.front() == '/')
        rest.remove_prefix(1);

    std::string key;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    // Reached when every component was dropped: "//" ends here as "/", whereas "/" has already
    // become "index.html".
    if (key.empty()) key.push_back('/');
    return key;
}

std::string_view asset_content_type(std::string_view key, std::string_view bytes) noexcept {
    if (key.ends_with(".svg")) return "image/svg+xml";
    if (auto by_signature = type_by_signature(bytes)) return *by_signature;
    if (key.ends_with(".html")) return "text/html";
    if (key.ends_with(".js")) return "text/javascript";
    if (key.ends_with(".css")) return "text/css";
    return "text/html";
}

AssetResponse serve_asset(const config::EmbeddedAssetTable& assets, std::string_view path, std::string_view origin,
                          std::optional<std::string_view> policy) {
    const std::string key = asset_key(path);
    // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html".
    const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};

    for (const std::string& candidate : candidates) {
        std::optional<std::string> bytes = assets.get(candidate);
        if (!bytes) continue;

        AssetResponse response;
        const bool html = candidate.ends_with(".html");
        response.headers.emplace_back("Content-Type", std::string(asset_content_type(candidate, *bytes)));
        finish_headers(response, origin);
        if (html && policy) {
            // The body is repaired to valid UTF-8 on this branch only; the other one sends the
            // stored bytes unchanged.
            response.body = text::to_valid_utf8(*bytes);
            const auto sources = assets.policy_sources(candidate);
            response.headers.emplace_back("Content-Security-Policy", extend_policy(*policy, sources));
        } else {
            response.body = std::move(*bytes);
        }
        return response;
    }

    // Reached only when the table lacks even "/index.html".
    AssetResponse missing;
    missing.status = 500;
    missing.headers.emplace_back("Content-Type", "text/plain");
    finish_headers(missing, origin);
    missing.body = "asset not found: " + key;
    return missing;
}

}  // namespace marlin::framework
