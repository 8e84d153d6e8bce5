// A local stream socket with one named end in a private folder, for a
// handshake with a process this program starts: the listener binds a name
// that must not exist yet, takes one connection, tells the peer's process
// id, and moves single bytes with deadlines. Every wait can be interrupted
// from another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/os_error.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

using SteadyDeadline = std::chrono::steady_clock::time_point;

enum class IoStatus : std::uint8_t {
    done,
    closed,       // the peer ended the connection first
    timed_out,    // the deadline passed
    interrupted,  // the Interrupter was triggered
    failed,
};

// Ends every wait that shares it, now and from then on. Triggering is safe
// from any thread and never blocks.
class Interrupter {
public:
    static OsResult<std::shared_ptr<Interrupter>> create();
    ~Interrupter() = default;
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;

    void trigger() noexcept;
    int native() const noexcept { return fd_.get(); }

private:
    explicit Interrupter(int fd) noexcept : fd_(fd) {}
    UniqueFd fd_;
};

class HandshakeStream {
public:
    HandshakeStream() noexcept = default;
    HandshakeStream(HandshakeStream&& other) noexcept = default;
    HandshakeStream& operator=(HandshakeStream&& other) noexcept = default;
    HandshakeStream(const HandshakeStream&) = delete;
    HandshakeStream& operator=(const HandshakeStream&) = delete;
    ~HandshakeStream() = default;

    // The process id the kernel recorded for the peer when it connected.
    OsResult<std::uint32_t> peer_pid() const;
    IoStatus write_byte(std::uint8_t byte, SteadyDeadline deadline);
    IoStatus read_byte(std::uint8_t& byte, SteadyDeadline deadline);

private:
    friend class HandshakeListener;
    HandshakeStream(int fd, std::shared_ptr<Interrupter> interrupter) noexcept;

    UniqueFd fd_;
    std::shared_ptr<Interrupter> interrupter_;
};

class HandshakeListener {
public:
    // Opens the folder `folder_name` inside `parent` (an absolute path),
    // creating it with mode 0700 when missing; it must be a folder (not a
    // link) owned by this user that no one else may enter. Then binds and
    // listens on `socket_name` inside it. A name that is already taken fails
    // with `already_exists` and is left where it is: whatever holds it may
    // be listening. Every descriptor is close-on-exec.
    static OsResult<HandshakeListener> create(const std::filesystem::path& parent, std::string_view folder_name,
                                              std::string_view socket_name, std::shared_ptr<Interrupter> interrupter);

    HandshakeListener(HandshakeListener&& other) noexcept = default;
    HandshakeListener& operator=(HandshakeListener&& other) noexcept;
    HandshakeListener(const HandshakeListener&) = delete;
    HandshakeListener& operator=(const HandshakeListener&) = delete;
    // close().
    ~HandshakeListener();

    // The socket's full path.
    const std::filesystem::path& path() const noexcept { return path_; }

    // Waits for the first connection. Whatever the outcome, the listener
    // then stops listening and its name is removed: it takes one
    // connection only.
    IoStatus accept(HandshakeStream& out, SteadyDeadline deadline);

    // Stops listening and removes the name (once; later calls do nothing).
    void close() noexcept;

private:
    HandshakeListener(UniqueFd folder_fd, UniqueFd listen_fd, std::string socket_name, std::filesystem::path path,
                      std::shared_ptr<Interrupter> interrupter) noexcept;

    UniqueFd folder_fd_;
    UniqueFd listen_fd_;
    std::string socket_name_;
    std::filesystem::path path_;
    std::shared_ptr<Interrupter> interrupter_;
};

// A path that reaches `name` inside the folder open as `folder_fd` and is
// short enough for a socket address whatever the folder's own path.
std::string socket_path_through(int folder_fd, std::string_view name);

}  // namespace marlin::platform
