// A loopback listener that counts the TCP connections made to it, on one
// port of 127.0.0.1 and, where the machine has it, the same port of ::1.
// Each connection gets a small HTTP answer, so a client that reached it
// goes on as with a real local service.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace marlin::test_support {

class ConnectionCounter {
public:
    ConnectionCounter();
    ~ConnectionCounter();
    ConnectionCounter(const ConnectionCounter&) = delete;
    ConnectionCounter& operator=(const ConnectionCounter&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    int connections() const noexcept { return connections_.load(); }

private:
    void serve(int listen_fd);

    std::uint16_t port_ = 0;
    std::vector<int> listeners_;
    int stop_fd_ = -1;
    std::atomic<int> connections_{0};
    std::vector<std::thread> threads_;
};

}  // namespace marlin::test_support
