/*
 * One background thread accepts, reads and answers: it polls a wake pipe, the listeners and the
 * connections, and turns received bytes into logged frames. Test threads add listeners or queue
 * actions under the mutex, then write to the pipe so the loop takes them up. The log and the
 * counts are read under the same mutex, and the condition variable is signalled once a round for
 * wait_until. Closed connections stay in the list with fd -1, so they are still counted.
 */
#include "fake_discord.hpp"
#include "time_factor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace marlin::test_support {

struct FakeDiscord::Listener {
    int fd = -1;
    int index = 0;
    Handshake answer = Handshake::ready;
};

// One accepted client. Its fd becomes -1 once either side's close is handled; bytes that do not
// yet make a whole frame wait in pending.
struct FakeDiscord::Connection {
    int fd = -1;
    int socket = 0;
    int number = 0;
    Handshake answer = Handshake::ready;
    std::string pending;
    bool greeted = false;
    bool closed_by_client = false;
};

namespace {

int bound_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, name.data(), name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("bind failed");
    }
    return fd;
}

// Repeats because a stream socket may take only part of the bytes. A failed send ends it quietly,
// and MSG_NOSIGNAL keeps a client that has gone away from raising SIGPIPE here.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Needs four bytes from `at`, lowest first: 08 01 00 00 gives 8 + 256 = 264. The cast to unsigned
// char stops bytes above 0x7f from being sign-extended.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

}  // namespace

FakeDiscord::FakeDiscord() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
    thread_ = std::thread([this] { loop(); });
}

FakeDiscord::~FakeDiscord() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    thread_.join();
    for (const auto& c : connections_) {
        if (c->fd >= 0) ::close(c->fd);
    }
    for (const auto& l : listeners_) ::close(l->fd);
    for (const int pid : foreign_children_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(wake_read_);
    ::close(wake_write_);
}

// The header is two little-endian 32-bit numbers, the opcode and the body length. Opcode 1 with
// the body ok gives 01 00 00 00 02 00 00 00 6f 6b.
std::string FakeDiscord::encode(std::uint32_t opcode, std::string_view body) {
    std::string out;
    for (const std::uint32_t v : {opcode, static_cast<std::uint32_t>(body.size())}) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
    out.append(body);
    return out;
}

void FakeDiscord::listen(int index, Handshake answer) {
    const int fd = bound_socket(folder() / ("discord-ipc-" + std::to_string(index)));
    if (::listen(fd, 8) != 0) throw std::runtime_error("listen failed");
    {
        std::lock_guard lock(mutex_);
        listeners_.push_back(std::make_unique<Listener>(Listener{fd, index, answer}));
    }
    wake();
}

bool FakeDiscord::listen_as_user(int index, std::uint32_t uid) {
    if (::geteuid() != 0) return false;
    // Bound before the fork, so both processes share one socket and the child needs no access to
    // the folder after changing its user.
    const int fd = bound_socket(folder() / ("discord-ipc-" + std::to_string(index)));
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only system calls from here on: the peer's credentials are the
        // listener's at the time of listen().
        if (::syscall(SYS_setresgid, uid, uid, uid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0 ||
            ::listen(fd, 8) != 0) {
            ::_exit(1);
        }
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // One byte means the child is listening. If the child exits instead, the last write end closes
    // and read returns 0; that works only because the parent closed its own copy first.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    {
        std::lock_guard lock(mutex_);
        // Recorded even when listening failed, so the destructor still reaps the child.
        foreign_children_.push_back(pid);
        // Accepted here without listening again, which would make this
        // process the socket's owner.
        if (listening) listeners_.push_back(std::make_unique<Listener>(Listener{fd, index, Handshake::ready}));
    }
    if (!listening) throw std::runtime_error("the other user's listener failed");
    wake();
    return true;
}

platform::EnvLookup FakeDiscord::env() const {
    const std::string folder = folder_.path().string();
    return [folder](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_RUNTIME_DIR") return folder;
        return std::nullopt;
    };
}

std::vector<FakeDiscord::Frame> FakeDiscord::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<FakeDiscord::Frame> FakeDiscord::commands() const {
    std::vector<Frame> out;
    for (auto& f : frames()) {
        if (f.opcode != 0) out.push_back(std::move(f));
    }
    return out;
}

int FakeDiscord::connections(int index) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& c : connections_) n += c->socket == index ? 1 : 0;
    return n;
}

int FakeDiscord::connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

bool FakeDiscord::closed_by_client(int connection) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : connections_) {
        if (c->number == connection) return c->closed_by_client;
    }
    return false;
}

bool FakeDiscord::wait_until(const std::function<bool()>& ready) const {
    // `ready` takes the lock itself through the accessors, so it is checked
    // with the lock released between looks.
    const auto give_up = std::chrono::steady_clock::now() + test_support::scaled(std::chrono::seconds(30));
    std::unique_lock lock(mutex_);
    for (;;) {
        lock.unlock();
        if (ready()) return true;
        lock.lock();
        // A notification that falls between the look at `ready` and this wait is missed, so a wait
        // lasts at most 50 ms before the next look.
        if (changed_.wait_until(lock,
                                std::min(give_up, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() > give_up) {
            return false;
        }
    }
}

void FakeDiscord::send_raw(std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        // Runs later on the loop thread with the mutex held, so the newest connection is picked
        // when the action runs, not when it is queued. With no connection, or a closed one, the
        // bytes are dropped.
        commands_.push_back([this, bytes = std::move(bytes)] {
            if (connections_.empty() || connections_.back()->fd < 0) return;
            write_all(connections_.back()->fd, bytes);
        });
    }
    wake();
}

void FakeDiscord::send_frame(std::uint32_t opcode, std::string_view body) { send_raw(encode(opcode, body)); }

void FakeDiscord::hang_up() {
    {
        std::lock_guard lock(mutex_);
        // The fd is set to -1 as it is closed, so the loop cannot poll a number the system may
        // hand out again. closed_by_client is left alone, since this side ended the connection.
        commands_.push_back([this] {
            if (connections_.empty() || connections_.back()->fd < 0) return;
            ::close(std::exchange(connections_.back()->fd, -1));
        });
    }
    wake();
}

// A full pipe already has a wake pending, so a failed write loses nothing.
void FakeDiscord::wake() {
    const char byte = 1;
    (void)!::write(wake_write_, &byte, 1);
}

// Called with the mutex held. One receive may bring part of a frame or several, so whole frames
// are taken off pending one at a time: with a length field of 5, nothing is logged until 8 + 5 =
// 13 bytes are there.
void FakeDiscord::on_bytes(Connection& c, std::string_view bytes) {
    c.pending.append(bytes);
    while (c.pending.size() >= 8) {
        const std::uint32_t length = le32(c.pending, 4);
        if (c.pending.size() < 8 + static_cast<std::size_t>(length)) break;
        Frame frame{c.socket, c.number, le32(c.pending, 0), c.pending.substr(8, length),
                    c.pending.substr(0, 8 + length)};
        c.pending.erase(0, 8 + length);
        // Only the first opcode 0 frame on a connection can get an answer; later ones are just
        // logged. A silent connection is still marked as greeted.
        const bool handshake = !c.greeted && frame.opcode == 0;
        frames_.push_back(std::move(frame));
        if (!handshake) continue;
        c.greeted = true;
        if (c.answer == Handshake::ready) {
            write_all(c.fd, encode(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY"})"));
        } else if (c.answer == Handshake::error) {
            write_all(
                c.fd,
                encode(1, R"({"cmd":"DISPATCH","data":{"code":4000,"message":"Invalid Client ID"},"evt":"ERROR"})"));
        }
    }
}

// The lock is released during poll, so tests can add listeners and queue actions meanwhile. The
// polled list is a snapshot in a fixed order: the wake pipe, the listeners, then the connections.
void FakeDiscord::loop() {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({wake_read_, POLLIN, 0});
        std::size_t listener_count = 0;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            // Queued actions run before the descriptors are gathered, so a connection hung up here
            // enters the list as -1, which poll ignores.
            for (auto& run : commands_) run();
            commands_.clear();
            for (const auto& l : listeners_) polled.push_back({l->fd, POLLIN, 0});
            listener_count = listeners_.size();
            for (const auto& c : connections_) polled.push_back({c->fd, POLLIN, 0});
        }
        changed_.notify_all();
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;
        if (polled[0].revents != 0) {
            char drain[64];
            while (::read(wake_read_, drain, sizeof drain) > 0) {
            }
        }
        std::lock_guard lock(mutex_);
        // Listeners added during the poll wait for the next round. The earlier ones keep their
        // positions, because the list only grows while the loop runs.
        for (std::size_t i = 0; i < listener_count; ++i) {
            if ((polled[1 + i].revents & POLLIN) == 0) continue;
            const int fd = ::accept4(polled[1 + i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const Listener& l = *listeners_[i];
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->socket = l.index;
            c->number = next_connection_++;
            c->answer = l.answer;
            connections_.push_back(std::move(c));
        }
        for (std::size_t i = 1 + listener_count; i < polled.size(); ++i) {
            if (polled[i].revents == 0 || polled[i].fd < 0) continue;
            Connection* c = nullptr;
            for (const auto& candidate : connections_) {
                if (candidate->fd == polled[i].fd) c = candidate.get();
            }
            if (c == nullptr) continue;
            char buffer[4096];
            const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both are
            // recorded as closed by the client.
            if (n <= 0) {
                c->closed_by_client = true;
                ::close(std::exchange(c->fd, -1));
                continue;
            }
            on_bytes(*c, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
}

}  // namespace marlin::test_support
