/*
 * Lets one process per folder hold the instance claim and passes the message of a later start to
 * it. claim_single_instance tries a file lock: the winner binds a Unix socket and gets a
 * SocketServer, while a loser connects to that socket, sends its message and gets HandedOver. The
 * server owns the lock as well as the socket, so the claim lasts as long as the object. Its
 * thread, begun by serve, takes one peer at a time, and the destructor stops it through a pipe.
 */
#include "core/platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

namespace {

// A message is a command line and a folder; anything longer is not ours.
constexpr std::size_t kMessageLimit = std::size_t{64} * 1024;
// Bounds the server's read of one whole message and, separately, the sender's wait for the
// connection to close.
constexpr auto kPeerTimeout = std::chrono::milliseconds(2000);

OsResult<void> private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_fail(ErrorKind::other, "mkdir", errno);
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return os_fail(ErrorKind::other, "lstat", errno);
    // The folder may have existed already, so its owner and mode are checked too. lstat does not
    // follow a link, which therefore fails S_ISDIR; mode 0750 leaves 050 under the mask and is
    // refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        return os_fail(ErrorKind::other, "the instance folder is not private");
    }
    return {};
}

OsResult<sockaddr_un> address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path has 108 bytes on Linux and must also hold the closing NUL: 107 characters fit, 108
    // do not.
    if (text.size() >= sizeof(address.sun_path)) return os_fail(ErrorKind::other, "the socket path is too long");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

OsResult<void> hand_over(const sockaddr_un& address, std::string_view message) {
    // The first instance may hold the lock a moment before it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return os_fail(ErrorKind::other, "socket", errno);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            if (!send_all(fd.get(), message)) return os_fail(ErrorKind::other, "send", errno);
            ::shutdown(fd.get(), SHUT_WR);
            // Wait for the first to close, so it has the whole message.
            char byte;
            pollfd p{fd.get(), POLLIN, 0};
            // A time-out here still counts as handed over, since the message has already been
            // sent.
            if (::poll(&p, 1, static_cast<int>(kPeerTimeout.count())) > 0) (void)::recv(fd.get(), &byte, 1, 0);
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline) return os_fail(ErrorKind::other, "connect", errno);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class SocketServer final : public InstanceServer {
public:
    SocketServer(UniqueFd lock, std::filesystem::path socket_path, UniqueFd listener, UniqueFd wake_read,
                 UniqueFd wake_write)
        : lock_(std::move(lock)),
          socket_path_(std::move(socket_path)),
          listener_(std::move(listener)),
          wake_read_(std::move(wake_read)),
          wake_write_(std::move(wake_write)) {}

    ~SocketServer() override {
        if (thread_.joinable()) {
            // The byte makes the wake pipe readable and ends the loop's poll. The join waits for a
            // callback in progress, so the callback must not destroy the server itself.
            const char byte = 0;
            (void)!::write(wake_write_.get(), &byte, 1);
            thread_.join();
        }
        // While the lock is still held: the path is ours, not a later
        // instance's.
        ::unlink(socket_path_.c_str());
    }

    // Call this once: assigning over a thread that is still joinable ends the program through
    // std::terminate.
    void serve(std::function<void(std::string)> on_message) override {
        thread_ = std::thread([this, on_message = std::move(on_message)] { loop(on_message); });
    }

private:
    void loop(const std::function<void(std::string)>& on_message) {
        for (;;) {
            pollfd p[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the listener, so that no further peer is accepted once the destructor
            // has asked for the end.
            if (p[1].revents != 0) return;
            UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.get() < 0) continue;
            ucred cred{};
            socklen_t len = sizeof(cred);
            // The kernel supplies these credentials, not the peer; another user's connection is
            // closed unread.
            if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
                continue;
            }
            std::string message;
            if (read_message(peer.get(), message)) on_message(std::move(message));
        }
    }

    // Only end of stream, made by the sender's shutdown, completes a message; on false the caller
    // drops the partial text. One deadline covers all pieces: after 1500 ms of the 2000, the next
    // poll waits at most 500.
    static bool read_message(int fd, std::string& out) {
        const auto deadline = std::chrono::steady_clock::now() + kPeerTimeout;
        char buffer[4096];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (out.size() + static_cast<std::size_t>(n) > kMessageLimit) return false;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Declared first and so released last: the socket path is unlinked and the other descriptors
    // are closed before another process can take the lock.
    UniqueFd lock_;
    std::filesystem::path socket_path_;
    UniqueFd listener_;
    UniqueFd wake_read_;
    UniqueFd wake_write_;
    std::thread thread_;
};

}  // namespace

OsResult<InstanceClaim> claim_single_instance(const std::filesystem::path& folder, std::string_view message) {
    if (auto made = private_folder(folder); !made) return std::unexpected(made.error());
    const std::filesystem::path socket_path = folder / "instance.sock";
    auto address = address_of(socket_path);
    if (!address) return std::unexpected(address.error());

    UniqueFd lock(::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) return os_fail(ErrorKind::other, "open the instance lock", errno);
    // The kernel drops the lock when its holder ends, even by a crash, so a leftover lock file
    // does not block the next start.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return os_fail(ErrorKind::other, "flock", errno);
        if (auto sent = hand_over(*address, message); !sent) return std::unexpected(sent.error());
        return InstanceClaim{HandedOver{}};
    }

    // A socket left by an instance that ended without cleaning up.
    ::unlink(socket_path.c_str());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return os_fail(ErrorKind::other, "socket", errno);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        return os_fail(ErrorKind::other, "bind", errno);
    }
    // From here a later start can connect and send; its message waits in the socket until serve
    // accepts it.
    if (::listen(listener.get(), 8) != 0) return os_fail(ErrorKind::other, "listen", errno);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return os_fail(ErrorKind::other, "pipe", errno);
    return InstanceClaim{std::make_unique<SocketServer>(std::move(lock), socket_path, std::move(listener),
                                                        UniqueFd(wake[0]), UniqueFd(wake[1]))};
}

}  // namespace marlin::platform
