/*
 * Downloads an installer into memory, bounded by `kMaxInstallerBytes`, and returns the bytes only
 * if the transfer is complete. The head handler vets status and announced length, the body handler
 * appends chunks and reports progress, and both leave their reason in `refusal` when they stop the
 * transfer. After `send` returns, that reason is turned into the result, ahead of any transport
 * error.
 */
#include "core/self_update/installer_download.hpp"

#include <new>
#include <string_view>

#include "core/net/http_client.hpp"

namespace marlin::self_update {

Result<std::vector<std::uint8_t>> download_installer(const api::ApiClient& api, net::Request request,
                                                     const runtime::MonotonicClock& clock,
                                                     std::chrono::milliseconds progress_interval,
                                                     const DownloadReport& report) {
    std::vector<std::uint8_t> buffer;
    std::optional<std::uint64_t> announced;
    // Set by a handler that stops the transfer for a reason of its own.
    std::optional<Code> refusal;
    runtime::MonotonicClock::time_point last_report{};

    request.max_body_bytes = kMaxInstallerBytes;
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::Response& head) {
        if (!head.is_success()) {
            refusal = Code::LAUNCHER_UPDATE_NETWORK;
            return false;
        }
        announced = head.content_length();
        // Checked before `reserve`, so an announced length cannot request more memory than the
        // limit.
        if (announced && (*announced == 0 || *announced > kMaxInstallerBytes)) {
            refusal = Code::LAUNCHER_UPDATE_PACKAGE;
            return false;
        }
        if (announced) buffer.reserve(static_cast<std::size_t>(*announced));
        last_report = clock.now();
        if (report.total) report.total(announced);
        return true;
    };
    handlers.on_body = [&](std::string_view chunk) {
        // Subtracting cannot wrap, because the buffer never exceeds the limit. With a limit of 100
        // and 90 bytes held, a chunk of 10 fits and one of 11 is refused.
        if (chunk.size() > kMaxInstallerBytes - buffer.size()) {
            refusal = Code::LAUNCHER_UPDATE_PACKAGE;
            return false;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
        buffer.insert(buffer.end(), bytes, bytes + chunk.size());
        const auto now = clock.now();
        // Reports are at least one interval apart, so the last bytes may go unreported.
        if (now - last_report >= progress_interval) {
            last_report = now;
            if (report.downloaded) report.downloaded(buffer.size());
        }
        return true;
    };

    std::expected<net::Response, net::TransportError> sent = std::unexpected(net::TransportError{});
    try {
        sent = api.http().send(request, handlers);
    } catch (const std::bad_alloc&) {
        return models::fail(Code::LAUNCHER_UPDATE_PACKAGE);
    }
    // Comes before `sent` so that the handler's specific code wins over the outcome of the stopped
    // transfer.
    if (refusal) return models::fail(*refusal);
    if (!sent) {
        if (sent.error().kind == net::TransportError::Kind::body_too_large)
            return models::fail(Code::LAUNCHER_UPDATE_PACKAGE);
        return models::fail(Code::LAUNCHER_UPDATE_NETWORK);
    }
    // 1000 bytes announced and 900 received is a failure; without an announced length, only an
    // empty body is.
    if (buffer.empty() || (announced && *announced != buffer.size()))
        return models::fail(Code::LAUNCHER_UPDATE_PACKAGE);
    return buffer;
}

}  // namespace marlin::self_update
