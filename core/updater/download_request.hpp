// The requests and answer checks of a file download: the authorised
// request to the update channel, the one redirect it may answer with, and
// the exact rules its answer must meet.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/net/http_request.hpp"
#include "core/net/http_response.hpp"

namespace marlin::updater {

// Total limit of a file request (connection, answer head and body), the
// same as the session gives its prepared requests.
inline constexpr std::chrono::milliseconds kFileRequestTimeout{1'800'000};

// The path below the API base address of the object with this digest:
// the update root, "files/", the digest.
std::string file_resource_path(std::string_view object_digest);

// The direct-delivery headers of the request to the update channel, and
// "Range: bytes=<offset>-" when `offset` > 0.
void add_channel_headers(net::Request& request, std::uint64_t offset);

// "Range: bytes=<offset>-" when `offset` > 0 (the storage host gets no
// other header of ours).
void add_resume_range(net::Request& request, std::uint64_t offset);

// The follow-up request for the target of a 307 answer, or
// "SERVICE_UNAVAILABLE" when the target is refused:
// - it parses as an absolute URL on its own (no relative reference);
// - when the API base is plain http (a loopback development host), a
//   target of exactly the base's origin is accepted; any other target must
//   be https on a host whose name ends with `storage_host_suffix` (which
//   begins with a dot, so only names under that domain match) and carry no
//   explicit port (":443" counts as none);
// - no user name, password or fragment; a query passes unchanged;
// - the path ends with "/files/" and `object_digest`.
// The request is a GET of the target with "Accept-Encoding: identity" and
// the total time-out; it carries no bearer token and none of the channel's
// headers.
Result<net::Request> storage_request(const api::ApiClient& api, std::string_view target, std::string_view object_digest,
                                     std::string_view storage_host_suffix,
                                     std::chrono::milliseconds total_timeout = kFileRequestTimeout);

// The "Location" of a redirect as text: "UPDATE_NETWORK" when it is missing
// or holds anything but visible ASCII.
Result<std::string> redirect_location(const net::Response& head);

// "bytes <offset>-<last>/<size>", last = size - 1 (0 for an empty object).
std::string expected_content_range(std::uint64_t offset, std::uint64_t object_size);

// The one "Content-Range" field equals expected_content_range byte for byte.
bool content_range_matches(const net::Response& head, std::uint64_t offset, std::uint64_t object_size);

// No "Content-Encoding" at all, or one field of exactly "identity".
bool content_encoding_acceptable(const net::Response& head);

}  // namespace marlin::updater
