// A TCP forwarder on 127.0.0.1 in front of a test server that can be
// switched off and on again on the same port: while off, connecting is
// refused, as with a server that is down. TLS passes through untouched.
// It can also strike one connection as a player's network does: cut it, or
// let it go silent while it stays open.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace marlin::test {

class TcpSwitch {
public:
    enum class Fault {
        // Both sides are shut down: the peer sees the connection end.
        cut,
        // Nothing more is forwarded either way, and both sockets stay open
        // until the switch goes: a dropped flow, a proxy that holds it.
        stall,
    };

    // Listens on an ephemeral port and forwards to 127.0.0.1:`target_port`.
    explicit TcpSwitch(std::uint16_t target_port);
    ~TcpSwitch();
    TcpSwitch(const TcpSwitch&) = delete;
    TcpSwitch& operator=(const TcpSwitch&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // Stops listening and cuts every forwarded connection; connections are
    // refused until reopen().
    void refuse();
    // Listens again on the same port.
    void reopen();

    // The first connection whose server side sends more than
    // `after_bytes` bytes (TLS records included, counted from the
    // connection's start) gets exactly that many to the client, then meets
    // `fault`. Only one connection is struck; a later call arms it again.
    void strike_once(Fault fault, std::uint64_t after_bytes);
    // Whether the armed fault has struck a connection.
    bool struck() const;
    // Connections accepted since the switch was made.
    std::size_t connections() const;

private:
    struct Link;
    struct Armed {
        Fault fault;
        std::uint64_t after_bytes;
    };
    void listen_on(std::uint16_t port);
    void accept_loop(int listen_fd);
    void pump(Link& link);
    // How many of `size` bytes the server sent may go on to the client, and
    // the fault that follows them, if any.
    std::pair<std::size_t, std::optional<Fault>> admit(Link& link, std::size_t size);
    void hold_until_stopped(Link& link);
    void stop_all();

    std::uint16_t target_port_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::list<std::unique_ptr<Link>> links_;
    std::optional<Armed> armed_;
    bool struck_ = false;
    std::size_t accepted_ = 0;
};

}  // namespace marlin::test
