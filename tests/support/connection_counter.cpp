/*
 * Binds a loopback port, repeats the same port on IPv6 where that works, and runs one thread per
 * listening socket. Each thread polls its listener together with a shared eventfd, counts a
 * connection as soon as it is accepted, then answers and closes it. The destructor writes the
 * eventfd once and joins the threads before closing the descriptors they poll.
 */
#include "connection_counter.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace marlin::test_support {

namespace {

int listen_at(const sockaddr* address, socklen_t length) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps the IPv6 socket off the IPv4 side of the port, which the first listener already holds.
    if (address->sa_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, address, length) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ConnectionCounter::ConnectionCounter() {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int first = listen_at(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    socklen_t length = sizeof v4;
    // The bind asked for port 0, so the kernel chose one; it is read back here for the IPv6
    // listener to reuse.
    if (first < 0 || ::getsockname(first, reinterpret_cast<sockaddr*>(&v4), &length) != 0) {
        throw std::runtime_error("connection counter: cannot listen");
    }
    port_ = ntohs(v4.sin_port);
    listeners_.push_back(first);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port_);
    if (const int second = listen_at(reinterpret_cast<const sockaddr*>(&v6), sizeof v6); second >= 0) {
        listeners_.push_back(second);
    }
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    for (const int fd : listeners_) threads_.emplace_back([this, fd] { serve(fd); });
}

ConnectionCounter::~ConnectionCounter() {
    // No thread reads the eventfd, so it stays readable and this single write ends every serve
    // loop.
    const std::uint64_t one = 1;
    (void)::write(stop_fd_, &one, sizeof one);
    for (std::thread& t : threads_) t.join();
    for (const int fd : listeners_) ::close(fd);
    ::close(stop_fd_);
}

void ConnectionCounter::serve(int listen_fd) {
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{stop_fd_, POLLIN, 0}, pollfd{listen_fd, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) return;
        const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        // Whatever came, a short answer that lets any client finish.
        pollfd readable{client, POLLIN, 0};
        std::array<char, 4096> buffer{};
        // A client that connects and sends nothing delays the next accept on this listener by at
        // most 200 ms.
        if (::poll(&readable, 1, 200) > 0) (void)::recv(client, buffer.data(), buffer.size(), 0);
        constexpr std::string_view kAnswer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        (void)::send(client, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}

}  // namespace marlin::test_support
