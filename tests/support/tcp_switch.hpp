// A TCP forwarder on 127.0.0.1 in front of a test server that can be
// switched off and on again on the same port: while off, connecting is
// refused, as with a server that is down. TLS passes through untouched.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace marlin::test {

class TcpSwitch {
public:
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

private:
    struct Link;
    void listen_on(std::uint16_t port);
    void accept_loop(int listen_fd);
    void stop_all();

    std::uint16_t target_port_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Link>> links_;
};

}  // namespace marlin::test
