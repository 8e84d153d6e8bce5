// Answers to requests for one file object of an update channel or a
// storage host: ranges served as the updater asks for them, and every way
// such an answer can go wrong on purpose.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "https_server.hpp"

namespace marlin::test {

// One way to answer a request for an object. The default answers
// correctly: 206 with the exact Content-Range for a "Range: bytes=N-"
// request, else 200 with the whole object.
struct ObjectAnswer {
    // Answers with this status and a short text body instead.
    std::optional<int> status;
    // A redirect of this status to `location` (by default the object's URL
    // on the storage host).
    std::optional<int> redirect;
    std::optional<std::string> location;
    // A range request answered with 200 and the whole object.
    bool ignore_range = false;
    // A 206 with this Content-Range (also to a request without Range).
    std::optional<std::string> content_range;
    std::optional<std::string> content_encoding;
    // Only the first bytes of the body are sent, with a Content-Length that
    // says so.
    std::optional<std::size_t> truncate_to;
    // Sent after the body and counted in its Content-Length.
    std::string extra;
    // One byte of the object differs.
    bool corrupt = false;
    // The head waits for the gate.
    std::shared_ptr<Gate> stall_head;
    // After `stall_at` body bytes the rest waits for `stall_gate`.
    std::size_t stall_at = 0;
    std::shared_ptr<Gate> stall_gate;
    // The connection is dropped after this many body bytes.
    std::optional<std::size_t> drop_after;

    static ObjectAnswer correct() { return ObjectAnswer(); }
    static ObjectAnswer with_status(int status);
    // To the object's URL on the storage host unless `location` is given.
    static ObjectAnswer redirect_to(int status, std::optional<std::string> location = std::nullopt);
    static ObjectAnswer ignoring_range();
    static ObjectAnswer with_content_range(std::string content_range);
    static ObjectAnswer encoded(std::string content_encoding);
    static ObjectAnswer truncated(std::size_t bytes);
    static ObjectAnswer over_sending(std::size_t extra_bytes);
    static ObjectAnswer corrupted();
    static ObjectAnswer dropped_after(std::size_t bytes);
    static ObjectAnswer stalled_head(std::shared_ptr<Gate> gate);
    static ObjectAnswer stalled_in_body(std::size_t at, std::shared_ptr<Gate> gate);
};

// The answer to `request` for `object`, as `a` says; a redirect goes to
// `default_location` unless `a` names its own.
Reply object_reply(const ObjectAnswer& a, const std::string& object, const RecordedRequest& request,
                   const std::string& default_location);

}  // namespace marlin::test
