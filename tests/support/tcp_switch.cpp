/*
 * Forwards loopback connections to a target port and can break them on demand. An acceptor thread
 * pairs each client with a connection to the target and starts one pump thread for the pair; the
 * pump asks admit() how much of the server's data may pass. The link list, the counters and the
 * armed fault are shared under mutex_. stop_all() ends and joins all these threads, and reopen()
 * can then listen on the same port again.
 */
#include "tcp_switch.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <tuple>

namespace marlin::test {

// One forwarded connection. The pump only shuts its sockets down; stop_all() closes them after
// joining it, so neither descriptor number can be reused while the pump runs.
struct TcpSwitch::Link {
    int client = -1;
    int server = -1;
    std::thread pump;
    // Bytes the server sent that went on to the client.
    std::uint64_t to_client = 0;
    bool stopping = false;
};

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // test program. A partial send goes round the loop again.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TcpSwitch::TcpSwitch(std::uint16_t target_port) : target_port_(target_port) { listen_on(0); }

TcpSwitch::~TcpSwitch() { stop_all(); }

void TcpSwitch::listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("tcp switch: socket failed");
    // Lets reopen() bind the port while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("tcp switch: cannot listen");
    }
    // For port 0 the system chose the number; it is kept so that reopen() gets the same one.
    port_ = ntohs(address.sin_port);
    listen_fd_ = fd;
    acceptor_ = std::thread([this, fd] { accept_loop(fd); });
}

void TcpSwitch::accept_loop(int listen_fd) {
    for (;;) {
        const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;  // the listener was shut down
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = loopback(target_port_);
        // When the target can't be reached, the client sees its accepted connection close, and
        // connections() doesn't count it.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            if (server >= 0) ::close(server);
            ::close(client);
            continue;
        }
        std::lock_guard lock(mutex_);
        ++accepted_;
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = server;
        // The reference outlives list changes because the Link itself lives on the heap.
        Link& started = *link;
        links_.push_back(std::move(link));
        started.pump = std::thread([this, &started] { pump(started); });
    }
}

// Decides how many of `size` bytes from the server go on. With a mark of 1000, 900 already passed
// and 300 arriving, 100 pass and the fault strikes. Reaching exactly 1000 doesn't strike; the next
// byte does, with 0 passed. The count is per connection, and the first one over the mark uses up
// the fault.
std::pair<std::size_t, std::optional<TcpSwitch::Fault>> TcpSwitch::admit(Link& link, std::size_t size) {
    std::lock_guard lock(mutex_);
    std::size_t passed = size;
    std::optional<Fault> fault;
    if (armed_ && link.to_client + size > armed_->after_bytes) {
        // A connection already past the mark when the fault was armed is
        // struck at once.
        passed =
            armed_->after_bytes > link.to_client ? static_cast<std::size_t>(armed_->after_bytes - link.to_client) : 0;
        fault = armed_->fault;
        armed_.reset();
        struck_ = true;
    }
    link.to_client += passed;
    return {passed, fault};
}

void TcpSwitch::hold_until_stopped(Link& link) {
    std::unique_lock lock(mutex_);
    // Both sockets stay open meanwhile, so the client sees silence and not a close.
    stopped_.wait(lock, [&] { return link.stopping; });
}

// Copies both ways until either side closes or fails, or a fault strikes,
// then shuts both down.
void TcpSwitch::pump(Link& link) {
    std::array<pollfd, 2> fds{pollfd{link.client, POLLIN, 0}, pollfd{link.server, POLLIN, 0}};
    std::array<char, 16384> buffer{};
    bool done = false;
    while (!done) {
        if (::poll(fds.data(), fds.size(), -1) < 0) break;
        for (std::size_t i = 0; i < 2 && !done; ++i) {
            // Hang-ups and errors count as well: recv() then reports them and ends the loop.
            if (fds[i].revents == 0) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                done = true;
                break;
            }
            std::size_t passed = static_cast<std::size_t>(n);
            std::optional<Fault> fault;
            if (fds[i].fd == link.server) std::tie(passed, fault) = admit(link, passed);
            // Sent before the fault acts, so the client still gets the bytes up to the mark.
            if (!send_all(fds[1 - i].fd, buffer.data(), passed)) done = true;
            if (fault == Fault::stall) hold_until_stopped(link);
            if (fault) done = true;
        }
    }
    ::shutdown(link.client, SHUT_RDWR);
    ::shutdown(link.server, SHUT_RDWR);
}

// The acceptor is joined first, so no link can be added after the list is taken.
void TcpSwitch::stop_all() {
    if (listen_fd_ >= 0) {
        ::shutdown(listen_fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    std::list<std::unique_ptr<Link>> links;
    {
        std::lock_guard lock(mutex_);
        // The links are moved out so that the joins below happen without the lock, which the pumps
        // need in admit() and hold_until_stopped().
        links.swap(links_);
        for (auto& link : links) link->stopping = true;
    }
    stopped_.notify_all();
    for (auto& link : links) {
        ::shutdown(link->client, SHUT_RDWR);
        ::shutdown(link->server, SHUT_RDWR);
        if (link->pump.joinable()) link->pump.join();
        ::close(link->client);
        ::close(link->server);
    }
}

// With the listener closed, new connections are refused; port_ is kept for reopen().
void TcpSwitch::refuse() { stop_all(); }

void TcpSwitch::reopen() {
    if (listen_fd_ >= 0) return;
    listen_on(port_);
}

void TcpSwitch::strike_once(Fault fault, std::uint64_t after_bytes) {
    std::lock_guard lock(mutex_);
    // Replaces a fault that hasn't struck yet.
    armed_ = Armed{fault, after_bytes};
    struck_ = false;
}

bool TcpSwitch::struck() const {
    std::lock_guard lock(mutex_);
    return struck_;
}

std::size_t TcpSwitch::connections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

}  // namespace marlin::test
