// ErrorRecord: the error of every operation that can fail, and Result<T>.
#pragma once

#include <expected>
#include <string_view>

namespace marlin::models {

struct ErrorRecord {
    // Both texts refer to static storage: making, copying or dropping a
    // record never allocates.
    std::string_view code;
    std::string_view message;
    bool offline = false;
    // Internal, never written: the request never opened a connection.
    bool connectFailed = false;

    // Exact, case-sensitive catalogue lookup; anything else gives
    // "SERVICE_UNAVAILABLE".
    static ErrorRecord from_code(std::string_view text) noexcept;

    // The three records that are not in the catalogue.
    static ErrorRecord offline_error(bool connect_failed = false) noexcept;
    static ErrorRecord credential_storage() noexcept;
    static ErrorRecord session_expired() noexcept;

    friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

template <class T>
using Result = std::expected<T, ErrorRecord>;

using Unexpected = std::unexpected<ErrorRecord>;

// Shorthand for `std::unexpected(ErrorRecord::from_code(code))`.
inline Unexpected fail(std::string_view code) noexcept { return Unexpected(ErrorRecord::from_code(code)); }
inline Unexpected fail(ErrorRecord error) noexcept { return Unexpected(error); }

}  // namespace marlin::models

namespace marlin {
using models::ErrorRecord;
using models::Result;
}  // namespace marlin
