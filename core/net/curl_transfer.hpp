// One request run on a pooled libcurl handle.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <string>

#include "core/net/curl_pool.hpp"
#include "core/net/http_client.hpp"
#include "core/net/trust_store.hpp"

namespace marlin::net::detail {

struct TransferSettings {
    // The normalised URL.
    std::string url;
    bool allow_http = false;
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds total_timeout{0};
    std::chrono::milliseconds idle_timeout{0};
    std::chrono::milliseconds response_timeout{0};
    const std::string* user_agent = nullptr;
    TrustStore* trust = nullptr;
    curl_slist* connect_to = nullptr;
};

// `handlers` null: the body is collected into the Response.
std::expected<Response, TransportError> run_transfer(CurlPool& pool, const Request& request,
                                                     const TransferSettings& settings, const StreamHandlers* handlers);

}  // namespace marlin::net::detail
