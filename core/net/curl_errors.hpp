// How a failed transfer reads as a TransportError: libcurl's result codes
// sorted into our kinds, with the text that goes with them.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "core/net/transport_error.hpp"

namespace marlin::net::detail {

// Whether a connection (the TLS handshake included) was up when the failure
// struck.
enum class Connection : std::uint8_t { not_made, made };

// `code`: libcurl's result code, 0 for a failure found here.
TransportError make_error(TransportError::Kind kind, Connection connection, std::string detail, int code = 0);

// A transfer that libcurl ended with `code`, not CURLE_OK. Before the
// connection was up, every failure but an unusable URL or a set-up that
// failed is a failed connection. The text is libcurl's: `error_buffer`
// where it wrote one there, else its text for the code.
TransportError curl_failure(CURLcode code, Connection connection, const char* error_buffer);

}  // namespace marlin::net::detail
