// The update channel as the updater reaches it: the resources under the
// edition's update root, and the two interfaces that stand between the
// updater and the account session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/net/http_request.hpp"
#include "core/runtime/cancel_token.hpp"

namespace marlin::updater {

// Below the API base address.
inline constexpr std::string_view kUpdateRootPath = "clients/halcyon-k740/updates/";

inline constexpr std::string_view kManifestResource = "manifest.json";
inline constexpr std::uint64_t kManifestLimit = 16'777'216;
inline constexpr std::uint64_t kSignatureLimit = 64;

// "manifest.sig?sha256=" and the digest of the manifest bytes it signs.
std::string signature_resource(std::string_view manifest_digest);

// Fetches one resource of the update root and returns its whole body.
// Contract of an implementation: `name` is appended to the update root
// unchanged (a query travels inside it); a failure to send, a time-out, a
// status outside 200-299 or a body read failure is "UPDATE_NETWORK"; a body
// longer than `limit` is "UPDATE_MANIFEST" and is never held beyond the
// limit (a body of exactly `limit` bytes is returned); errors of the
// session (such as "SESSION_EXPIRED" or "OFFLINE") come back unchanged.
class UpdateSource {
public:
    virtual ~UpdateSource() = default;
    virtual Result<std::string> fetch(std::string_view name, std::uint64_t limit) = 0;
};

// What the updater needs of the account session. The session implements
// it: under its lock (refreshing the tokens first when the access token has
// expired) it prepares a GET of `path` below the API base address with the
// bearer token, "Accept-Encoding: identity" and a total time-out of 1800 s,
// then releases the lock and returns the unsent request. No session
// signed in: "SESSION_EXPIRED"; a failed refresh: its error. A cancelled
// `cancel` ends the wait for the session's lock.
class AuthorisedSource {
public:
    virtual ~AuthorisedSource() = default;
    virtual Result<net::Request> authorised_get(std::string_view path,
                                                const runtime::CancelToken& cancel = runtime::CancelToken::none()) = 0;
};

}  // namespace marlin::updater
