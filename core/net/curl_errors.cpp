/*
 * Sorts a libcurl result code into an error kind by testing the code together with whether a
 * connection was up. The tests in curl_failure run from the most specific to the most general, so
 * their order decides the result. Both functions build a TransportError, and curl_failure ends in
 * make_error.
 */
#include "core/net/curl_errors.hpp"

#include <utility>

namespace marlin::net::detail {
namespace {

// Besides name lookup and connecting, this covers proxy and TLS handshake failures, certificate
// checks included.
bool is_connect_code(CURLcode code) noexcept {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_PROXY: return true;
        default: return false;
    }
}

bool is_setup_code(CURLcode code) noexcept {
    switch (code) {
        case CURLE_FAILED_INIT:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_NOT_BUILT_IN: return true;
        default: return false;
    }
}

}  // namespace

TransportError make_error(TransportError::Kind kind, Connection connection, std::string detail, int code) {
    TransportError e;
    e.kind = kind;
    e.connected = connection == Connection::made;
    e.curl_code = code;
    e.detail = std::move(detail);
    return e;
}

TransportError curl_failure(CURLcode code, Connection connection, const char* error_buffer) {
    // The buffer must not be null and must hold an empty string before the transfer, or stale text
    // would be taken for libcurl's message.
    std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
    const bool connected = connection == Connection::made;
    TransportError::Kind kind;
    if ((code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) && !connected) {
        kind = TransportError::Kind::invalid_request;
    } else if (is_setup_code(code)) {
        // Tested before the connection state; otherwise running out of memory before connecting
        // would read as connect_failed.
        kind = TransportError::Kind::setup_failed;
    } else if (is_connect_code(code) || !connected) {
        // CURLE_OPERATION_TIMEDOUT shows the effect: with no connection it stops here as
        // connect_failed, with one it goes on to timed_out.
        kind = TransportError::Kind::connect_failed;
        // A connect code can arrive while the caller still says made; this keeps the error's
        // connected flag in line with its kind.
        connection = Connection::not_made;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        kind = TransportError::Kind::timed_out;
    } else {
        kind = TransportError::Kind::transfer_failed;
    }
    return make_error(kind, connection, std::move(detail), static_cast<int>(code));
}

}  // namespace marlin::net::detail
