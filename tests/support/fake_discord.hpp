// A stand-in for the Discord desktop client's local IPC: Unix-socket servers
// named "discord-ipc-N" in a private folder, answering the handshake as
// scripted and logging every frame they receive, byte for byte. The test
// can push frames to the newest connection and hang up on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform/environment.hpp"
#include "temp_folder.hpp"

namespace marlin::test_support {

class FakeDiscord {
public:
    enum class Handshake {
        ready,   // a FRAME whose "evt" is "READY"
        error,   // a FRAME whose "evt" is "ERROR"
        silent,  // no answer at all
    };

    struct Frame {
        int socket = 0;      // N of "discord-ipc-N"
        int connection = 0;  // 1 for the first connection accepted on any socket, then 2, ...
        std::uint32_t opcode = 0;
        std::string body;
        std::string raw;  // header and body as they arrived
    };

    FakeDiscord();
    ~FakeDiscord();
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    // Starts listening on "discord-ipc-<index>".
    void listen(int index, Handshake answer = Handshake::ready);
    // The same, but the listening socket is made by a process running as
    // `uid`; false when this process may not do that (it is not root).
    bool listen_as_user(int index, std::uint32_t uid);

    const std::filesystem::path& folder() const noexcept { return folder_.path(); }
    // XDG_RUNTIME_DIR is the folder; no other variable is set.
    platform::EnvLookup env() const;

    std::vector<Frame> frames() const;
    // Frames after the handshake (opcode 0 left out).
    std::vector<Frame> commands() const;
    // Connections accepted on "discord-ipc-<index>".
    int connections(int index) const;
    // Connections accepted on any socket.
    int connections() const;
    // Whether the client has closed connection `connection`.
    bool closed_by_client(int connection) const;

    // Waits (boundedly, on the real clock) until `ready()` holds; checked
    // under the log's lock after every change.
    bool wait_until(const std::function<bool()>& ready) const;

    // To the newest connection.
    void send_raw(std::string bytes);
    void send_frame(std::uint32_t opcode, std::string_view body);
    void hang_up();

    static std::string encode(std::uint32_t opcode, std::string_view body);

private:
    struct Connection;
    struct Listener;
    void loop();
    void wake();
    void on_bytes(Connection& connection, std::string_view bytes);

    TempFolder folder_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Frame> frames_;
    std::vector<std::function<void()>> commands_;
    std::vector<int> foreign_children_;
    int next_connection_ = 1;
    bool stop_ = false;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::thread thread_;
};

}  // namespace marlin::test_support
