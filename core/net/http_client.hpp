// HTTP client on libcurl. Redirects are never followed (a 3xx answer comes
// back to the caller), bodies are never decoded (the caller sees
// Content-Encoding and the bytes as sent), TLS peer and host verification
// are always on, and only https is spoken unless plain http to a loopback
// host is explicitly allowed.
//
// A client is cheap to copy; copies share one pool of connections, DNS
// answers and TLS sessions, and may be used from any number of threads at
// once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_request.hpp"
#include "core/net/http_response.hpp"
#include "core/net/transport_error.hpp"

namespace marlin::net {

#if defined(MARLIN_TEST_BUILD)
// Test builds only: connect to another address than the URL names, keeping
// the URL's host for the Host header, SNI and certificate check. A port of
// 0 matches any port.
struct ConnectOverride {
    std::string host;
    std::uint16_t port = 0;
    std::string target_host;
    std::uint16_t target_port = 0;
};
#endif

struct ClientOptions {
    // Sent as User-Agent when not empty.
    std::string user_agent;
    // Defaults of every request; a request may override each. Zero means no
    // limit.
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{60'000};
    std::chrono::milliseconds idle_timeout{0};
    std::chrono::milliseconds response_timeout{0};
    // Allows plain http when the URL's host is a loopback host ("localhost",
    // 127.0.0.0/8, [::1]); every other http URL is refused either way.
    bool allow_plain_http_loopback = false;
    // A PEM file of CA certificates trusted besides the system store; empty
    // for the system store alone.
    std::string extra_trust_anchors;
#if defined(MARLIN_TEST_BUILD)
    std::vector<ConnectOverride> connect_overrides;
#endif
};

// Streaming of an answer. Both handlers run on the sending thread, inside
// the transfer; an exception thrown by either counts as a refusal.
struct StreamHandlers {
    // Called once, when the final answer's head is complete and before any
    // body byte; answering false stops the transfer (aborted_by_caller).
    std::function<bool(const Response& head)> on_head;
    // Each body chunk in order, after the size cap check; answering false
    // stops the transfer (sink_failed). The chunk is only valid during the
    // call. Without a handler the body is counted and dropped.
    std::function<bool(std::string_view chunk)> on_body;
};

namespace detail {
class ClientCore;
}

class HttpClient {
public:
    // Fails with setup_failed when libcurl cannot be set up or the extra
    // trust anchors cannot be read.
    static std::expected<HttpClient, TransportError> create(ClientOptions options);

    // Sends the request and collects the whole body into Response::body.
    std::expected<Response, TransportError> send(const Request& request) const;
    // Sends the request and streams the body to the handlers; the returned
    // Response has the status, the head and the body size, no body.
    std::expected<Response, TransportError> send(const Request& request, const StreamHandlers& handlers) const;

    const ClientOptions& options() const noexcept;

private:
    explicit HttpClient(std::shared_ptr<const detail::ClientCore> core) : core_(std::move(core)) {}
    std::shared_ptr<const detail::ClientCore> core_;
};

}  // namespace marlin::net
