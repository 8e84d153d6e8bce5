// One HTTP request as the caller describes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/headers.hpp"
#include "core/text/wipe.hpp"

namespace marlin::net {

enum class Method { get, head, post, put, patch, delete_ };

std::string_view to_string(Method method) noexcept;

struct Request {
    Method method = Method::get;
    // Absolute http or https URL; parsed and normalised before sending.
    std::string url;
    // Sent in this order, after the client's User-Agent.
    Headers headers;
    // Sent byte for byte when present. A POST, PUT or PATCH without one
    // sends an empty body; a HEAD never sends one.
    std::optional<SecretString> body;

    // Time-outs of this request; when absent the client's apply. Zero
    // means no limit.
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Limit of the whole exchange: connection, answer head and body.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Longest time without any byte received or sent. Time spent inside the
    // caller's body handler does not count: the clock restarts when it
    // returns.
    std::optional<std::chrono::milliseconds> idle_timeout;
    // Longest time from the start until the answer's head is complete.
    std::optional<std::chrono::milliseconds> response_timeout;

    // Largest body accepted; checked before each chunk is delivered, so a
    // body of exactly this size passes and nothing beyond it is ever held.
    std::optional<std::uint64_t> max_body_bytes;

    // Polled while the request runs (at least every 50 ms, and on every
    // progress step); answering true aborts it with aborted_by_caller.
    std::function<bool()> should_abort;

    // "Authorization: Bearer <token>".
    void set_bearer(std::string_view token);
    // The body, sent with "Content-Type: application/json".
    void set_json_body(SecretString json);
    // "Range: bytes=<first>-".
    void set_range_from(std::uint64_t first);
    // "Range: bytes=<first>-<last>".
    void set_range(std::uint64_t first, std::uint64_t last);
};

}  // namespace marlin::net
