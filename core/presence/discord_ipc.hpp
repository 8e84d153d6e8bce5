// One connection to the Discord desktop client's local IPC: the handshake,
// the activity command and raw frames. Failures are never shown to the
// player; each one is "SERVICE_UNAVAILABLE" and ends the connection.
//
// One thread may read frames while another writes them; interrupt() may be
// called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/json/value.hpp"
#include "core/models/error_record.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/local_socket.hpp"
#include "core/presence/config.hpp"
#include "core/presence/ipc_frame.hpp"
#include "core/runtime/cancel_token.hpp"

namespace marlin::presence {

// How long a single frame write may take, so that a stalled Discord client
// cannot hold the worker.
inline constexpr std::chrono::milliseconds kWriteLimit{500};

// What a connection needs of this system.
struct IpcEndpoint {
    std::shared_ptr<platform::LocalConnector> connector;
    // Tells where the sockets are (see ipc_paths.hpp).
    platform::EnvLookup env;
    // Ours, sent with every activity.
    std::uint32_t process_id = 0;
    // Ours: a socket whose peer runs as another user is never written to,
    // since the sockets may stand in a folder every user can write to.
    std::uint32_t user_id = 0;
};

class DiscordIpc {
public:
    // Tries the sockets in order and uses the first that connects to a peer
    // of our own user, even when its handshake then fails. The handshake
    // answer must be a FRAME whose "evt" is "READY". Cancelling `abandon`
    // ends an attempt that waits for the answer.
    static Result<DiscordIpc> connect(const Config& config, const IpcEndpoint& endpoint,
                                      const runtime::CancelToken& abandon = runtime::CancelToken::none());

    DiscordIpc(DiscordIpc&&) noexcept = default;
    DiscordIpc& operator=(DiscordIpc&&) noexcept = default;
    DiscordIpc(const DiscordIpc&) = delete;
    DiscordIpc& operator=(const DiscordIpc&) = delete;

    // One whole frame, within kWriteLimit.
    Result<void> write_frame(std::uint32_t opcode, std::string_view body);

    // Waits for one whole frame; a body announced longer than
    // kMaxIncomingBody fails before any of it is read.
    Result<IpcFrame> read_frame();

    // A SET_ACTIVITY command with the next nonce (1 for the first command
    // of a connection; the nonce moves even when the write fails). No
    // activity clears the player's activity.
    Result<void> set_activity(const json::Value* activity);

    // Ends both directions: a read or write waiting on another thread
    // returns with a failure.
    void interrupt() noexcept;

private:
    DiscordIpc(std::unique_ptr<platform::LocalStream> stream, std::uint32_t process_id) noexcept
        : stream_(std::move(stream)), process_id_(process_id) {}

    Result<void> read_exactly(std::span<char> out);

    std::unique_ptr<platform::LocalStream> stream_;
    std::uint32_t process_id_ = 0;
    std::uint64_t nonce_ = 0;
};

}  // namespace marlin::presence
