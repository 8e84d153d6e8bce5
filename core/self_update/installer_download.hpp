// The installer download: streamed into memory within a fixed cap, with
// its progress reported at a bounded rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/net/http_request.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::self_update {

// The largest installer accepted; exactly this many bytes pass.
inline constexpr std::uint64_t kMaxInstallerBytes = 67'108'864;

struct DownloadReport {
    // Once, when the answer's head has been accepted: its Content-Length,
    // or none.
    std::function<void(std::optional<std::uint64_t>)> total;
    // The bytes held so far, at most once per interval of the clock; the
    // first no sooner than one interval after the head arrived.
    std::function<void(std::uint64_t)> downloaded;
};

// Sends `request` on the API's HTTP client and collects the body.
// - not sent, timed out, a status outside 200..299 (redirects included), a
//   failing body read: "LAUNCHER_UPDATE_NETWORK";
// - a Content-Length of 0 or above the cap (refused at the head, before any
//   body byte is taken), a body that would pass the cap (refused at the
//   chunk that crosses it), an empty body, a body whose length is not the
//   announced one: "LAUNCHER_UPDATE_PACKAGE".
Result<std::vector<std::uint8_t>> download_installer(const api::ApiClient& api, net::Request request,
                                                     const runtime::MonotonicClock& clock,
                                                     std::chrono::milliseconds progress_interval,
                                                     const DownloadReport& report);

}  // namespace marlin::self_update
