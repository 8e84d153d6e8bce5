#include "core/api/api_client.hpp"
#include "core/api/log_domain.hpp"
#include "core/platform/log.hpp"

#include <new>

namespace marlin::api {

namespace {

ErrorRecord service_unavailable() noexcept { return ErrorRecord::of(Code::SERVICE_UNAVAILABLE); }

// The loopback names under which a development server may be reached over
// plain http, in the parser's normal form. Narrower than what the HTTP
// client itself calls loopback (all of 127.0.0.0/8), on purpose.
bool is_development_host(std::string_view host) noexcept {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::optional<net::Url> validated_base(std::string_view text, PlainHttp plain_http) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    auto url = net::Url::parse(text);
    if (!url) return std::nullopt;
    // The parser does not tell an empty user name from a missing one, and
    // an empty one is never written back, so "any user name" is "a
    // non-empty one".
    if (!url->username().empty() || !url->password().empty()) return std::nullopt;
    if (url->query().has_value() || url->fragment().has_value()) return std::nullopt;
    if (url->path() != kBasePath) return std::nullopt;
    if (url->scheme() == "https") return url;
    if (url->scheme() == "http" && plain_http == PlainHttp::development_hosts && is_development_host(url->host())) {
        return url;
    }
    return std::nullopt;
}

}  // namespace

Result<ApiClient> ApiClient::create(std::string_view base, PlainHttp plain_http, std::string_view extra_trust_anchors,
                                    RequestLimits limits) {
    net::ClientOptions options;
    options.extra_trust_anchors = std::string(extra_trust_anchors);
    return build(base, plain_http, limits, std::move(options));
}

#if defined(MARLIN_TEST_BUILD)
Result<ApiClient> ApiClient::create(std::string_view base, PlainHttp plain_http, std::string_view extra_trust_anchors,
                                    std::vector<net::ConnectOverride> connect_overrides, RequestLimits limits) {
    net::ClientOptions options;
    options.extra_trust_anchors = std::string(extra_trust_anchors);
    options.connect_overrides = std::move(connect_overrides);
    return build(base, plain_http, limits, std::move(options));
}
#endif

Result<ApiClient> ApiClient::build(std::string_view base, PlainHttp plain_http, RequestLimits limits,
                                   net::ClientOptions options) {
    try {
        auto url = validated_base(base, plain_http);
        if (!url) return models::Unexpected(service_unavailable());
        options.user_agent = std::string(kUserAgent);
        options.connect_timeout = limits.connect;
        options.total_timeout = limits.total;
        options.idle_timeout = std::chrono::milliseconds{0};
        options.response_timeout = std::chrono::milliseconds{0};
        options.allow_plain_http_loopback = plain_http == PlainHttp::development_hosts;
        auto http = net::HttpClient::create(std::move(options));
        if (!http) return models::Unexpected(service_unavailable());
        return ApiClient(std::move(*url), std::move(*http));
    } catch (const std::bad_alloc&) {
        return models::Unexpected(service_unavailable());
    }
}

ErrorRecord offline_error(const net::TransportError& error) noexcept {
    const bool never_connected = error.kind == net::TransportError::Kind::connect_failed && !error.connected;
    return ErrorRecord::offline_error(never_connected ? models::OfflineCause::connect_failed
                                                      : models::OfflineCause::other);
}

std::string ApiClient::url_for(std::string_view path) const {
    std::string url = base_.href();
    url.push_back('/');
    url.append(path);
    return url;
}

Result<net::Response> ApiClient::exchange(net::Method method, std::string_view path, std::optional<JsonBody> body,
                                          std::optional<std::string_view> bearer) const {
    // The request copies the token into its headers and takes the body text;
    // both are wiped when it is dropped (headers by their own type, the body
    // here, since a short text sits in the string's inline buffer, which the
    // wiping allocator never sees).
    struct WipedRequest {
        net::Request request;
        ~WipedRequest() {
            if (request.body) wipe_text(*request.body);
        }
    };
    std::expected<net::Response, net::TransportError> sent = std::unexpected(net::TransportError{});
    try {
        WipedRequest wiped;
        net::Request& request = wiped.request;
        request.method = method;
        request.url = url_for(path);
        if (body) request.set_json_body(std::move(*body).release());
        body.reset();
        if (bearer) request.set_bearer(*bearer);
        request.max_body_bytes = kMaxAnswerBytes;
        sent = http_.send(request);
    } catch (const std::bad_alloc&) {
        return models::Unexpected(ErrorRecord::offline_error(models::OfflineCause::other));
    }
    if (!sent) {
        const net::TransportError& e = sent.error();
        if (e.kind == net::TransportError::Kind::body_too_large) return models::Unexpected(service_unavailable());
        return models::Unexpected(offline_error(e));
    }
    return std::move(*sent);
}

ErrorRecord ApiClient::error_for(int status, std::string_view body) noexcept {
    std::optional<ErrorRecord> from_body;
    try {
        // A generic value keeps the last of repeated keys, as any JSON reader
        // of the server's error bodies would; it wipes its strings when dropped.
        auto value = json::parse_value(body);
        if (value && value->is_object()) {
            if (const json::Value* code = value->find("code"); code != nullptr && code->is_string()) {
                const SecretString& text = *code->get_string();
                const ErrorRecord named = ErrorRecord::from_code(std::string_view(text.data(), text.size()));
                if (status != 401 || named.code == Code::FACTOR_INVALID || named.code == Code::INVALID_CREDENTIALS) {
                    from_body = named;
                }
            }
        }
    } catch (...) {
        platform::log::caught(kLogDomain, "error_for");
        from_body.reset();
    }
    if (from_body) return *from_body;
    return status == 401 ? ErrorRecord::session_expired() : service_unavailable();
}

}  // namespace marlin::api
