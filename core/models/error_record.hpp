// ErrorRecord: the error of every operation that can fail, and Result<T>.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "core/models/error_code.hpp"

namespace marlin::json {
class Writer;
class Value;
}  // namespace marlin::json

namespace marlin::models {

// Why a request is offline, as far as ErrorRecord::offline_error is told:
// connect_failed only when no connection was ever opened.
enum class OfflineCause : std::uint8_t { other, connect_failed };

struct ErrorRecord {
    // The message refers to static storage: making, copying or dropping a
    // record never allocates.
    Code code = Code::SERVICE_UNAVAILABLE;
    std::string_view message;
    bool offline = false;
    // Internal, never written: the request never opened a connection.
    bool connectFailed = false;

    // A code text from outside (a server's answer): exact, case-sensitive
    // catalogue lookup; anything else gives "SERVICE_UNAVAILABLE".
    static ErrorRecord from_code(std::string_view text) noexcept;
    // The record of a code, with its message.
    static ErrorRecord of(Code code) noexcept;

    // The three records that are not in the catalogue.
    static ErrorRecord offline_error(OfflineCause cause = OfflineCause::other) noexcept;
    static ErrorRecord credential_storage() noexcept;
    static ErrorRecord session_expired() noexcept;

    // {"code":…,"message":…,"offline":…}, exactly these keys in this order;
    // connectFailed never leaves the core.
    void serialize(json::Writer& writer) const;
    // The same object as a value (a failed command's rejection).
    json::Value to_json_value() const;
    // The key "error", then the object, or null when there is no error.
    static void serialize_optional_field(json::Writer& writer, const std::optional<ErrorRecord>& error);

    friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

template <class T>
using Result = std::expected<T, ErrorRecord>;

using Unexpected = std::unexpected<ErrorRecord>;

// Shorthand for `std::unexpected(ErrorRecord::of(code))`.
inline Unexpected fail(Code code) noexcept { return Unexpected(ErrorRecord::of(code)); }
inline Unexpected fail(ErrorRecord error) noexcept { return Unexpected(error); }

// The code's text, so that a failed test shows which code it got.
std::ostream& operator<<(std::ostream& out, Code code);

}  // namespace marlin::models

namespace marlin {
using models::ErrorRecord;
using models::Result;
}  // namespace marlin
