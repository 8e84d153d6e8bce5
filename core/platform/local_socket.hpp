// Client ends of local stream sockets (a desktop program's IPC endpoint on
// this machine). Such a socket may stand in a folder that every user can
// write to, so the caller decides whether to trust the peer from its user id.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

// One connection. A read on one thread and a write on another may run at
// the same time; interrupt() may be called from any thread.
class LocalStream {
public:
    virtual ~LocalStream() = default;

    // Waits for at least one byte and reads up to `buffer.size()` bytes; 0
    // when the stream has ended (also after interrupt()).
    virtual OsResult<std::size_t> read_some(std::span<char> buffer) = 0;

    // Writes every byte, continuing after partial writes; fails when the
    // whole write takes longer than `limit` (measured on the system's
    // clock) or the peer has gone away. Never raises SIGPIPE.
    virtual OsResult<void> write_all(std::string_view bytes, std::chrono::milliseconds limit) = 0;

    // The effective user id of the process that made the other end.
    virtual OsResult<std::uint32_t> peer_user_id() const = 0;

    // Ends both directions at once: a read or a write waiting on another
    // thread returns. Calling it again does nothing.
    virtual void interrupt() noexcept = 0;
};

class LocalConnector {
public:
    virtual ~LocalConnector() = default;

    // Connects to the stream socket at `path` without waiting: a missing
    // socket, one nobody listens on and one whose queue is full all fail at
    // once.
    virtual OsResult<std::unique_ptr<LocalStream>> connect(const std::filesystem::path& path) = 0;
};

// Unix-domain sockets of this system (never destroyed).
std::shared_ptr<LocalConnector> system_local_connector();

}  // namespace marlin::platform
