/*
 * Opens and drives one IPC connection. connect() picks a socket, sends the handshake and hands out
 * a DiscordIpc only after a READY answer; from then on set_activity() builds commands that leave
 * through write_frame(), while read_frame() collects incoming frames with read_exactly(). Every
 * failure goes through ipc_failure() or passes on an error made there, so callers see one code and
 * the log gets the reason.
 */
#include "core/presence/discord_ipc.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "core/json/json.hpp"
#include "core/platform/log.hpp"
#include "core/presence/ipc_paths.hpp"
#include "core/presence/log_domain.hpp"
#include "core/runtime/registration.hpp"

namespace marlin::presence {

namespace {

// The reason goes only to the debug log: nothing shows it to the player,
// but a maintainer asking why the presence does not appear can see it.
models::Unexpected ipc_failure(std::string_view reason) noexcept {
    platform::log::debug(kLogDomain, reason);
    return models::fail(Code::SERVICE_UNAVAILABLE);
}

std::string handshake_body(const Config& config) {
    std::string body;
    json::Writer(body).begin_object().field("client_id", config.applicationId).field("v", 1).end_object();
    return body;
}

// The first socket that connects to a peer of our own user.
std::unique_ptr<platform::LocalStream> open_first_socket(const IpcEndpoint& endpoint) {
    for (const auto& path : ipc_socket_paths(endpoint.env)) {
        auto stream = endpoint.connector->connect(path);
        if (!stream) continue;
        const auto peer = (*stream)->peer_user_id();
        // An unknown peer is refused like a foreign one, and the loop goes on, so a refused first
        // socket does not hide a good second one.
        if (!peer || *peer != endpoint.user_id) {
            platform::log::debug(kLogDomain, "Discord IPC socket of another user refused");
            continue;
        }
        return std::move(*stream);
    }
    return nullptr;
}

}  // namespace

Result<DiscordIpc> DiscordIpc::connect(const Config& config, const IpcEndpoint& endpoint,
                                       const runtime::CancelToken& abandon) {
    auto stream = open_first_socket(endpoint);
    if (!stream) return ipc_failure("Discord IPC unavailable");
    DiscordIpc ipc(std::move(stream), endpoint.process_id);
    {
        // The callback holds the stream's address, not that of `ipc`, because `ipc` itself is
        // moved out on return; the block ends the registration's life before that.
        platform::LocalStream* const raw = ipc.stream_.get();
        const runtime::Registration on_abandon = abandon.on_cancel([raw] { raw->interrupt(); });
        if (auto written = ipc.write_frame(opcode::kHandshake, handshake_body(config)); !written) {
            return std::unexpected(written.error());
        }
        auto answer = ipc.read_frame();
        if (!answer) return std::unexpected(answer.error());
        if (answer->opcode != opcode::kFrame) return ipc_failure("Discord IPC unavailable");
        const auto ready = frame_has_event(answer->body, "READY");
        if (!ready) return ipc_failure("Discord IPC handshake answer is not JSON");
        if (!*ready) return ipc_failure("Discord IPC unavailable");
    }
    // An abandon that came while the answer arrived has interrupted the
    // stream already.
    if (abandon.is_cancelled()) return ipc_failure("Discord IPC connection abandoned");
    return ipc;
}

Result<void> DiscordIpc::write_frame(std::uint32_t opcode, std::string_view body) {
    if (auto written = stream_->write_all(encode_frame(opcode, body), kWriteLimit); !written) {
        return ipc_failure(written.error().code == ETIMEDOUT ? "Discord IPC unavailable" : written.error().what);
    }
    return {};
}

Result<void> DiscordIpc::read_exactly(std::span<char> out) {
    // A read may deliver less than asked: an 8-byte header can come as 3 and then 5 bytes, and
    // each pass moves the span past what has arrived.
    while (!out.empty()) {
        auto n = stream_->read_some(out);
        if (!n) return ipc_failure(n.error().what);
        // Without this check the span would stop shrinking at the end of the stream and the loop
        // would never finish.
        if (*n == 0) return ipc_failure("Discord IPC stream ended");
        out = out.subspan(*n);
    }
    return {};
}

Result<IpcFrame> DiscordIpc::read_frame() {
    std::array<char, kFrameHeaderSize> header_bytes{};
    if (auto read = read_exactly(header_bytes); !read) return std::unexpected(read.error());
    const FrameHeader header = decode_frame_header(std::string_view(header_bytes.data(), header_bytes.size()));
    // Checked before the allocation below, so the announced length cannot make the buffer larger
    // than the limit: 65536 passes, 65537 fails. A zero length needs no read, as read_exactly()
    // returns at once for an empty span.
    if (header.length > kMaxIncomingBody) return ipc_failure("Discord IPC unavailable");
    IpcFrame frame{header.opcode, std::string(header.length, '\0')};
    if (auto read = read_exactly(frame.body); !read) return std::unexpected(read.error());
    return frame;
}

Result<void> DiscordIpc::set_activity(const json::Value* activity) {
    ++nonce_;
    std::string body;
    // A clear sent as the first command of process 42 reads
    // {"args":{"activity":null,"pid":42},"cmd":"SET_ACTIVITY","nonce":"1"}; the nonce is a text,
    // the pid a number.
    json::Writer writer(body);
    writer.begin_object().key("args").begin_object().key("activity");
    if (activity != nullptr) {
        writer.value(*activity);
    } else {
        writer.null();
    }
    writer.field("pid", process_id_).end_object();
    writer.field("cmd", "SET_ACTIVITY").field("nonce", std::to_string(nonce_)).end_object();
    return write_frame(opcode::kFrame, body);
}

// Needs a live stream_: a moved-from DiscordIpc holds a null pointer.
void DiscordIpc::interrupt() noexcept { stream_->interrupt(); }

}  // namespace marlin::presence
