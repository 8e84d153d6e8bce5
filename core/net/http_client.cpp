/*
 * Checks a request's URL against the client's rules, settles its timeouts and runs it on a pooled
 * libcurl handle. HttpClient only forwards to a shared ClientCore, which owns the options, the
 * pool and the connect list and shares the trust store. The core is completed inside create,
 * connect list included, before a client wraps it; after that, sends only read its members.
 * Exceptions thrown during a send are turned into error values.
 */
#include "core/net/http_client.hpp"

#include <curl/curl.h>

#include "core/net/curl_errors.hpp"
#include "core/net/curl_pool.hpp"
#include "core/net/curl_transfer.hpp"
#include "core/net/trust_store.hpp"
#include "core/net/url.hpp"

namespace marlin::net {
namespace detail {

class ClientCore {
public:
    ClientCore(ClientOptions options, std::unique_ptr<CurlPool> pool, std::shared_ptr<TrustStore> trust)
        : options_(std::move(options)), pool_(std::move(pool)), trust_(std::move(trust)) {}

    // A second owner of the raw connect_to_ list would free it twice.
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;
    ~ClientCore() { curl_slist_free_all(connect_to_); }

    const ClientOptions& options() const noexcept { return options_; }

    // Returns false only when libcurl cannot grow the list. Outside test builds the list stays
    // null and the overrides are not read.
    bool build_connect_to() {
#if defined(MARLIN_TEST_BUILD)
        for (const ConnectOverride& o : options_.connect_overrides) {
            auto part = [](const std::string& host, std::uint16_t port) {
                const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
                return (ipv6 ? "[" + host + "]" : host) + ":" + (port == 0 ? std::string() : std::to_string(port));
            };
            const std::string entry = part(o.host, o.port) + ":" + part(o.target_host, o.target_port);
            // On failure the append returns null and leaves the old list intact, so connect_to_ is
            // overwritten only on success and the destructor can still free the earlier entries.
            curl_slist* grown = curl_slist_append(connect_to_, entry.c_str());
            if (grown == nullptr) return false;
            connect_to_ = grown;
        }
#endif
        return true;
    }

    std::expected<Response, TransportError> send(const Request& request, const StreamHandlers* handlers) const {
        try {
            return send_unguarded(request, handlers);
        } catch (...) {
            return std::unexpected(
                make_error(TransportError::Kind::setup_failed, Connection::not_made, "out of memory"));
        }
    }

private:
    std::expected<Response, TransportError> send_unguarded(const Request& request,
                                                           const StreamHandlers* handlers) const {
        const auto url = Url::parse(request.url);
        if (!url) return refuse("the URL does not parse");
        const bool plain = !url->is_https();
        // Plain http needs both the option and a loopback host; either one alone is refused,
        // before a handle is used.
        if (plain && !(options_.allow_plain_http_loopback && url->is_loopback())) {
            return refuse("plain http is refused for this host");
        }
        detail::TransferSettings settings;
        // The parsed form is passed on, so the URL that was checked is the one fetched.
        settings.url = url->href();
        settings.allow_http = plain;
        // A timeout present in the request wins even when it is zero: 0 ms against a client
        // default of 30 s gives 0 ms.
        settings.connect_timeout = request.connect_timeout.value_or(options_.connect_timeout);
        settings.total_timeout = request.total_timeout.value_or(options_.total_timeout);
        settings.idle_timeout = request.idle_timeout.value_or(options_.idle_timeout);
        settings.response_timeout = request.response_timeout.value_or(options_.response_timeout);
        // The settings borrow raw pointers from here on; the core keeps ownership.
        settings.user_agent = &options_.user_agent;
        settings.trust = trust_.get();
        settings.connect_to = connect_to_;
        return detail::run_transfer(*pool_, request, settings, handlers);
    }

    static std::unexpected<TransportError> refuse(std::string detail) {
        return std::unexpected(
            make_error(TransportError::Kind::invalid_request, Connection::not_made, std::move(detail)));
    }

    ClientOptions options_;
    std::unique_ptr<CurlPool> pool_;
    std::shared_ptr<TrustStore> trust_;
    curl_slist* connect_to_ = nullptr;
};

}  // namespace detail

std::expected<HttpClient, TransportError> HttpClient::create(ClientOptions options) {
    auto failure = [](std::string detail) {
        return std::unexpected(
            detail::make_error(TransportError::Kind::setup_failed, detail::Connection::not_made, std::move(detail)));
    };
    // The TLS contexts get their certificates from the client's store,
    // which needs libcurl's OpenSSL back end.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The null test on ssl_version must come first, because a libcurl without TLS reports null and
    // a string_view cannot be built from that.
    if (info == nullptr || info->ssl_version == nullptr ||
        std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos) {
        return failure("libcurl is not built with OpenSSL");
    }
    // The pool sets libcurl up, before the handle that asks for its CA locations.
    auto pool = detail::CurlPool::create();
    if (!pool) return failure("libcurl cannot be set up");
    std::string reason;
    // Reads the extra anchors from options, so this has to run before options is moved into the
    // core.
    auto trust =
        detail::TrustStore::create(detail::CertificateLocations::of_libcurl(), options.extra_trust_anchors, reason);
    if (!trust) return failure(reason);
    try {
        auto core = std::make_shared<detail::ClientCore>(std::move(options), std::move(pool), std::move(trust));
        // If this fails, the core's destructor frees whatever part of the list was built.
        if (!core->build_connect_to()) return failure("out of memory");
        return HttpClient(std::move(core));
    } catch (...) {
        return failure("out of memory");
    }
}

std::expected<Response, TransportError> HttpClient::send(const Request& request) const {
    return core_->send(request, nullptr);
}

// The handlers are passed on by address, so they must stay alive until send returns.
std::expected<Response, TransportError> HttpClient::send(const Request& request, const StreamHandlers& handlers) const {
    return core_->send(request, &handlers);
}

// The reference points into the shared core and is valid only while that core lives.
const ClientOptions& HttpClient::options() const noexcept { return core_->options(); }

}  // namespace marlin::net
