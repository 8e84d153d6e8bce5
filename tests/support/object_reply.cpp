/*
 * Turns a scripted ObjectAnswer into the Reply for a request for one stored object. A redirect
 * comes first, then a fixed status, and otherwise the object is served with range support. The
 * body is changed in a set order: corrupt, cut to the range, truncate, append. Stalls and the drop
 * are then added to whichever reply was built, except a 416, which returns early.
 */
#include "object_reply.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace marlin::test {

namespace {

// The first byte of "bytes=N-"; none for any other form.
std::optional<std::uint64_t> range_start(const std::optional<std::string>& header) {
    // "bytes=5-" gives 5. "bytes=5-9", "bytes=-5" and "bytes=-" give none, so the caller treats
    // them like a request without a range.
    if (!header) return std::nullopt;
    const std::string_view text = *header;
    constexpr std::string_view kPrefix = "bytes=";
    if (text.substr(0, kPrefix.size()) != kPrefix || text.size() < kPrefix.size() + 2 || text.back() != '-') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string right_content_range(std::uint64_t first, std::uint64_t size) {
    // The last position is inclusive: 10 bytes from 4 give "bytes 4-9/10". The zero case keeps
    // size - 1 from wrapping around.
    const std::uint64_t last = size == 0 ? 0 : size - 1;
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

}  // namespace

Reply object_reply(const ObjectAnswer& a, const std::string& object, const RecordedRequest& request,
                   const std::string& default_location) {
    Reply reply;
    if (a.redirect) {
        reply = Reply::redirect(*a.redirect, a.location.value_or(default_location));
    } else if (a.status) {
        reply = Reply::text(*a.status, "refused");
    } else {
        std::string body = object;
        // The length stays the same and only the middle byte of the whole object changes. With 10
        // bytes that is byte 5, so a range starting at 6 doesn't contain it.
        if (a.corrupt && !body.empty()) body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x5a);
        const auto first = range_start(request.header("Range"));
        if (a.content_range) {
            // A scripted Content-Range is sent with a 206 even if no range was asked for. The body
            // still follows the requested start, and one past the end leaves it empty.
            reply.status = 206;
            if (first) body.erase(0, std::min<std::size_t>(*first, body.size()));
            reply.header("Content-Range", *a.content_range);
        } else if (first && !a.ignore_range) {
            if (*first >= body.size()) {
                reply = Reply::text(416, "");
                reply.header("Content-Range", "bytes */" + std::to_string(object.size()));
                return reply;
            }
            reply.status = 206;
            body.erase(0, *first);
            reply.header("Content-Range", right_content_range(*first, object.size()));
        } else {
            reply.status = 200;
        }
        // The min stops resize from padding a shorter body with zero bytes. The limit counts from
        // the start of the range, not of the object.
        if (a.truncate_to) body.resize(std::min(body.size(), *a.truncate_to));
        body += a.extra;
        reply.header("Content-Type", "application/octet-stream");
        if (a.content_encoding) reply.header("Content-Encoding", *a.content_encoding);
        // content_length stays unset, so the announced length is that of the changed body, extra
        // bytes included.
        reply.body = std::move(body);
    }
    if (a.stall_head) reply.pause_before_head = Pause{0, a.stall_head, {}};
    // The position counts bytes of the body as sent: with a range from 5 and stall_at 3, object
    // bytes 5 to 7 go out before the gate is awaited.
    if (a.stall_gate) reply.body_pauses.push_back(Pause{a.stall_at, a.stall_gate, {}});
    reply.drop_after = a.drop_after;
    return reply;
}

// --- answers --------------------------------------------------------------------

ObjectAnswer ObjectAnswer::with_status(int status) {
    ObjectAnswer a;
    a.status = status;
    return a;
}

ObjectAnswer ObjectAnswer::redirect_to(int status, std::optional<std::string> location) {
    ObjectAnswer a;
    a.redirect = status;
    // Without a location, object_reply uses its default_location.
    a.location = std::move(location);
    return a;
}

ObjectAnswer ObjectAnswer::ignoring_range() {
    ObjectAnswer a;
    a.ignore_range = true;
    return a;
}

ObjectAnswer ObjectAnswer::with_content_range(std::string content_range) {
    ObjectAnswer a;
    a.content_range = std::move(content_range);
    return a;
}

ObjectAnswer ObjectAnswer::encoded(std::string content_encoding) {
    ObjectAnswer a;
    a.content_encoding = std::move(content_encoding);
    return a;
}

ObjectAnswer ObjectAnswer::truncated(std::size_t bytes) {
    ObjectAnswer a;
    a.truncate_to = bytes;
    return a;
}

ObjectAnswer ObjectAnswer::over_sending(std::size_t extra_bytes) {
    ObjectAnswer a;
    a.extra.assign(extra_bytes, 'x');
    return a;
}

ObjectAnswer ObjectAnswer::corrupted() {
    ObjectAnswer a;
    a.corrupt = true;
    return a;
}

ObjectAnswer ObjectAnswer::dropped_after(std::size_t bytes) {
    ObjectAnswer a;
    a.drop_after = bytes;
    return a;
}

ObjectAnswer ObjectAnswer::stalled_head(std::shared_ptr<Gate> gate) {
    ObjectAnswer a;
    a.stall_head = std::move(gate);
    return a;
}

ObjectAnswer ObjectAnswer::stalled_in_body(std::size_t at, std::shared_ptr<Gate> gate) {
    ObjectAnswer a;
    a.stall_at = at;
    a.stall_gate = std::move(gate);
    return a;
}

}  // namespace marlin::test
