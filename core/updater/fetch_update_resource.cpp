/*
 * Turns one resource name into a GET that the session authorises, sends it on the API client's
 * HTTP client and gathers the body in a string. The free function does the exchange, while the
 * class keeps the client, session, token and time-out between calls and turns exceptions into
 * error results. An over-long body keeps its own code; other transport errors become one network
 * error.
 */
#include "core/updater/fetch_update_resource.hpp"

#include <utility>

#include "core/net/http_client.hpp"
#include "core/platform/log.hpp"
#include "core/updater/log_domain.hpp"

namespace marlin::updater {

Result<std::string> fetch_update_resource(const api::ApiClient& api, AuthorisedSource& session, std::string_view name,
                                          std::uint64_t limit, const runtime::CancelToken& cancel,
                                          std::chrono::milliseconds timeout) {
    std::string path(kUpdateRootPath);
    path += name;
    auto prepared = session.authorised_get(path);
    if (!prepared) return std::unexpected(prepared.error());
    net::Request request = std::move(*prepared);
    request.headers.set("Cache-Control", "no-cache");
    request.total_timeout = timeout;
    request.max_body_bytes = limit;
    request.should_abort = [cancel] { return cancel.is_cancelled(); };

    // Captured by reference in on_body, so it has to outlive the send below.
    std::string body;
    net::StreamHandlers handlers;
    // Any other status stops the transfer at its head, before its body
    // could count against the limit.
    handlers.on_head = [](const net::Response& head) { return head.is_success(); };
    handlers.on_body = [&](std::string_view chunk) {
        body.append(chunk);
        return true;
    };
    // No status is checked afterwards: a head refused by on_head has to come back as a failed
    // send, which then maps to UPDATE_NETWORK.
    const auto sent = api.http().send(request, handlers);
    if (!sent) {
        if (sent.error().kind == net::TransportError::Kind::body_too_large) return models::fail(Code::UPDATE_MANIFEST);
        return models::fail(Code::UPDATE_NETWORK);
    }
    return body;
}

AuthorisedUpdateSource::AuthorisedUpdateSource(api::ApiClient api, std::shared_ptr<AuthorisedSource> session,
                                               runtime::CancelToken cancel, std::chrono::milliseconds timeout)
    : api_(std::move(api)), session_(std::move(session)), cancel_(std::move(cancel)), timeout_(timeout) {}

Result<std::string> AuthorisedUpdateSource::fetch(std::string_view name, std::uint64_t limit) {
    if (!session_) return models::fail(ErrorRecord::session_expired());
    // An exception, for instance from growing the body, ends here as an error result.
    try {
        return fetch_update_resource(api_, *session_, name, limit, cancel_, timeout_);
    } catch (...) {
        platform::log::caught(kLogDomain, "fetch");
        return models::fail(Code::UPDATE_NETWORK);
    }
}

}  // namespace marlin::updater
