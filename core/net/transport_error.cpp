/*
 * Maps each failure kind to a fixed text spelled like its enumerator; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "core/net/transport_error.hpp"

namespace marlin::net {

std::string_view to_string(TransportError::Kind kind) noexcept {
    switch (kind) {
        case TransportError::Kind::invalid_request: return "invalid_request";
        case TransportError::Kind::connect_failed: return "connect_failed";
        case TransportError::Kind::timed_out: return "timed_out";
        case TransportError::Kind::aborted_by_caller: return "aborted_by_caller";
        case TransportError::Kind::body_too_large: return "body_too_large";
        case TransportError::Kind::sink_failed: return "sink_failed";
        case TransportError::Kind::transfer_failed: return "transfer_failed";
        case TransportError::Kind::setup_failed: return "setup_failed";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "unknown";
}

}  // namespace marlin::net
