// The update channel's manifest and signature requests: authorised by the
// session, sent on the API client's HTTP client, bodies read whole within
// a limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::updater {

// The whole exchange of one resource request: connection, head and body.
inline constexpr std::chrono::milliseconds kFetchTimeout{30'000};

// GETs update_root_path + `name` (a query travels inside `name`):
// - the session prepares the request; its errors ("SESSION_EXPIRED",
//   "OFFLINE", ...) come back unchanged and nothing is sent;
// - "Cache-Control: no-cache" is added and the session's total time-out is
//   replaced by `timeout`; the client's connect limit, its User-Agent and
//   its refusal to follow redirects still apply;
// - a failure to send, the time-out, a status outside 200-299 (401 and
//   redirects included: the tokens are refreshed only by their expiry) or
//   a failing body read: "UPDATE_NETWORK";
// - a body longer than `limit`: "UPDATE_MANIFEST", found before the chunk
//   that crosses it is kept (a body of exactly `limit` bytes is returned).
// The token aborts the request ("UPDATE_NETWORK").
Result<std::string> fetch_update_resource(const api::ApiClient& api, AuthorisedSource& session, std::string_view name,
                                          std::uint64_t limit,
                                          const runtime::CancelToken& cancel = runtime::CancelToken::none(),
                                          std::chrono::milliseconds timeout = kFetchTimeout);

// The UpdateSource of a job: fetch_update_resource over one API client and
// the account session. No session: "SESSION_EXPIRED".
class AuthorisedUpdateSource final : public UpdateSource {
public:
    AuthorisedUpdateSource(api::ApiClient api, std::shared_ptr<AuthorisedSource> session,
                           runtime::CancelToken cancel = runtime::CancelToken::none(),
                           std::chrono::milliseconds timeout = kFetchTimeout);

    Result<std::string> fetch(std::string_view name, std::uint64_t limit) override;

    const api::ApiClient& client() const noexcept { return api_; }

private:
    api::ApiClient api_;
    std::shared_ptr<AuthorisedSource> session_;
    runtime::CancelToken cancel_;
    std::chrono::milliseconds timeout_;
};

}  // namespace marlin::updater
