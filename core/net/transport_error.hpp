// Why an HTTP exchange produced no complete answer.
#pragma once

#include <string>
#include <string_view>

namespace marlin::net {

struct TransportError {
    enum class Kind {
        // The request itself is unusable: the URL does not parse, is not
        // https (or plain http to a loopback host where that is allowed),
        // or a header name or value could break the request framing.
        invalid_request,
        // No connection was made: name resolution, TCP connect, the TLS
        // handshake or certificate check failed, or a time-out or other
        // failure struck before the connection was up.
        connect_failed,
        // A time-out struck after the connection was up: the total limit,
        // the idle limit or the wait for the answer's head.
        timed_out,
        // The caller's abort check answered true, or its head handler
        // stopped the transfer.
        aborted_by_caller,
        // The body would have grown past the request's cap; the chunk that
        // crossed it was not delivered.
        body_too_large,
        // The caller's body handler refused a chunk.
        sink_failed,
        // Any other failure after connecting: the connection dropped, the
        // body was shorter than announced, the answer was malformed.
        transfer_failed,
        // The client could not be built or could not prepare the transfer.
        setup_failed,
    };

    Kind kind = Kind::transfer_failed;
    // A connection (the TLS handshake included) was established before the
    // failure.
    bool connected = false;
    // libcurl's result code, 0 when the failure was found here.
    int curl_code = 0;
    // A diagnostic text; never holds header values or body bytes.
    std::string detail;
};

std::string_view to_string(TransportError::Kind kind) noexcept;

}  // namespace marlin::net
