// The launcher API client: the validated base address, one HTTP client with
// the launcher's limits, and the mapping of every answer and transport
// failure to the expected record or an ErrorRecord.
//
// Requests are blocking calls: the caller runs them on a runtime task
// (runtime::spawn / spawn_blocking), whose pools grow when their threads
// block, so any number may be in flight at once on one client. The client
// holds no lock and no state between requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/json_body.hpp"
#include "core/json/json.hpp"
#include "core/models/error_record.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_request.hpp"
#include "core/net/http_response.hpp"
#include "core/net/transport_error.hpp"
#include "core/net/url.hpp"
#include "marlin/launcher_version.hpp"

namespace marlin::api {

// The only path a base address may have.
inline constexpr std::string_view kBasePath = "/api/launcher";
inline constexpr std::string_view kUserAgent = "L2MarlinLauncher/" MARLIN_LAUNCHER_VERSION;
inline constexpr std::chrono::milliseconds kConnectTimeout{5'000};
inline constexpr std::chrono::milliseconds kTotalTimeout{15'000};
// How long one request may take: the launcher's limits unless the caller
// passes others (tests on a slow machine pass longer ones).
struct RequestLimits {
    std::chrono::milliseconds connect = kConnectTimeout;
    std::chrono::milliseconds total = kTotalTimeout;
};
// Largest answer body read; a body of exactly this size is accepted.
inline constexpr std::uint64_t kMaxAnswerBytes = 1'048'576;

// Whether a base address may use plain "http": never, or on a development
// host (see ApiClient::create).
enum class PlainHttp : std::uint8_t { refused, development_hosts };

class ApiClient {
public:
    // Validates the base text and builds the HTTP client. Trailing "/" are
    // removed, then the text must parse as an absolute URL with no user
    // name, password, query or fragment (not even a bare "?" or "#"), the
    // path exactly "/api/launcher", and the scheme "https"; plain "http" is
    // accepted only with PlainHttp::development_hosts and the host
    // "localhost", "127.0.0.1" or "[::1]". `extra_trust_anchors` names a PEM
    // file of CA certificates trusted besides the system store (start-up
    // passes the deployment's setting, normally empty). Every failure is
    // "SERVICE_UNAVAILABLE".
    static Result<ApiClient> create(std::string_view base, PlainHttp plain_http,
                                    std::string_view extra_trust_anchors = {}, RequestLimits limits = {});
#if defined(MARLIN_TEST_BUILD)
    static Result<ApiClient> create(std::string_view base, PlainHttp plain_http, std::string_view extra_trust_anchors,
                                    std::vector<net::ConnectOverride> connect_overrides, RequestLimits limits = {});
#endif

    // The validated base address; its text form has no trailing "/".
    const net::Url& base() const noexcept { return base_; }
    // The shared HTTP client; copies share its connections.
    const net::HttpClient& http() const noexcept { return http_; }

    // The address of a path under the base: the base's text form, "/", then
    // the path (given without a leading "/"). Callers that build their own
    // requests on http() join paths with this.
    std::string url_for(std::string_view path) const;

    // Sends one request to url_for(path) and reads the answer as T (a record
    // with a JSON description, or json::Value). The bearer token is borrowed
    // for the call and not kept.
    //
    // Outcomes: a 2xx answer that reads as T gives it, one that does not
    // gives "SERVICE_UNAVAILABLE"; a 401 gives "SESSION_EXPIRED" unless the
    // body's "code" is "FACTOR_INVALID" or "INVALID_CREDENTIALS"; any other
    // status gives the catalogue record of the body's "code" (3xx answers are
    // never followed); a body over kMaxAnswerBytes gives
    // "SERVICE_UNAVAILABLE"; a request that cannot be sent or whose answer
    // cannot be read gives "OFFLINE", with connectFailed set only when no
    // connection was ever opened.
    template <class T>
    Result<T> request(net::Method method, std::string_view path, std::optional<JsonBody> body = std::nullopt,
                      std::optional<std::string_view> bearer = std::nullopt) const;

private:
    ApiClient(net::Url base, net::HttpClient http) : base_(std::move(base)), http_(std::move(http)) {}

    static Result<ApiClient> build(std::string_view base, PlainHttp plain_http, RequestLimits limits,
                                   net::ClientOptions options);

    // Sends the request and reads the whole answer (within the cap); the
    // returned body is wiped when the response is dropped.
    Result<net::Response> exchange(net::Method method, std::string_view path, std::optional<JsonBody> body,
                                   std::optional<std::string_view> bearer) const;
    // The record of a non-2xx answer.
    static ErrorRecord error_for(int status, std::string_view body) noexcept;

    net::Url base_;
    net::HttpClient http_;
};

// "OFFLINE" for a request that could not be sent or whose answer could not
// be read, marked connect_failed only when no connection was ever opened.
ErrorRecord offline_error(const net::TransportError& error) noexcept;

template <class T>
Result<T> ApiClient::request(net::Method method, std::string_view path, std::optional<JsonBody> body,
                             std::optional<std::string_view> bearer) const {
    // The response wipes its body on every way out of this function.
    Result<net::Response> answer = exchange(method, path, std::move(body), bearer);
    if (!answer) return models::Unexpected(answer.error());
    const std::string_view bytes(answer->body.data(), answer->body.size());
    if (!answer->is_success()) return models::Unexpected(error_for(answer->status, bytes));
    json::Expected<T> value = json::read<T>(bytes);
    if (!value) return models::fail(Code::SERVICE_UNAVAILABLE);
    return Result<T>(std::in_place, std::move(*value));
}

}  // namespace marlin::api
