/*
 * Connects to Unix stream sockets by path and wraps each connection as a LocalStream. The
 * connector makes the connection on a non-blocking socket, then switches it back to blocking
 * before handing it to UnixStream. Reads therefore wait without a time limit until data, end of
 * stream or interrupt, while writes ask for non-blocking behaviour on each send and keep a time
 * limit themselves.
 */
#include "core/platform/local_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

namespace {

class UnixStream final : public LocalStream {
public:
    explicit UnixStream(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

    OsResult<std::size_t> read_some(std::span<char> buffer) override {
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
            // Zero means end of stream, which is also what a reader sees after interrupt. An empty
            // buffer gives zero as well, so callers need room for at least one byte to tell the
            // two apart.
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return std::unexpected(OsError::from_errno(errno, "read from a local socket"));
        }
    }

    // Sends the bytes piece by piece as the socket takes them. On failure some may already have
    // gone out, and the caller is not told how many.
    OsResult<void> write_all(std::string_view bytes, std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!bytes.empty()) {
            // MSG_NOSIGNAL: a peer that went away is a failed write, not a
            // signal that ends the program.
            const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                // A send may take part of the data: of 10 bytes with 4 taken, the next round sends
                // the remaining 6.
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) return os_fail(ErrorKind::other, "write to a local socket took no bytes");
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return std::unexpected(OsError::from_errno(errno, "write to a local socket"));
            }
            // The limit is looked at when the socket takes nothing, so a write that keeps making
            // progress is not cut off by it. Rounding up avoids a zero timeout while a fraction of
            // a millisecond is left.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) {
                return os_fail(ErrorKind::other, "write to a local socket timed out", ETIMEDOUT);
            }
            pollfd waiting{fd_.get(), POLLOUT, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                return std::unexpected(OsError::from_errno(errno, "wait for a local socket"));
            }
            // Readiness, an error or a hang-up: the next send tells which.
        }
        return {};
    }

    // The kernel recorded these credentials when the connection was made; the peer does not send
    // them and cannot choose them freely.
    OsResult<std::uint32_t> peer_user_id() const override {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            return std::unexpected(OsError::from_errno(errno, "read the peer of a local socket"));
        }
        if (size != sizeof credentials) return os_fail(ErrorKind::other, "read the peer of a local socket");
        return static_cast<std::uint32_t>(credentials.uid);
    }

    void interrupt() noexcept override {
        // Shutdown wakes a recv that is blocked on another thread, which closing the descriptor
        // would not reliably do. The exchange lets one caller through, so repeated calls have no
        // further effect.
        if (!interrupted_.exchange(true)) ::shutdown(fd_.get(), SHUT_RDWR);
    }

private:
    // Closed only when the stream is destroyed, so that interrupt() on
    // another thread never meets a descriptor number reused meanwhile.
    UniqueFd fd_;
    std::atomic<bool> interrupted_{false};
};

class UnixConnector final : public LocalConnector {
public:
    OsResult<std::unique_ptr<LocalStream>> connect(const std::filesystem::path& path) override {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string& name = path.native();
        // The size must stay below that of sun_path to leave room for a terminator. A NUL inside
        // the path would cut it short and name another socket.
        if (name.empty() || name.size() >= sizeof address.sun_path || name.find('\0') != std::string::npos) {
            return os_fail(ErrorKind::other, "local socket path too long");
        }
        // The terminator is not copied; the zero-initialised address already supplies it.
        std::memcpy(address.sun_path, name.data(), name.size());

        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return std::unexpected(OsError::from_errno(errno, "create a local socket"));
        // Non-blocking, so that a peer whose queue is full is refused at
        // once (EAGAIN) instead of holding the caller.
        int rc = 0;
        do {
            rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return std::unexpected(OsError::from_errno(errno, "connect a local socket"));

        // read_some relies on a blocking socket: left non-blocking, it would report EAGAIN as an
        // error whenever no data is waiting.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return std::unexpected(OsError::from_errno(errno, "set up a local socket"));
        }
        return std::make_unique<UnixStream>(std::move(fd));
    }
};

}  // namespace

std::shared_ptr<LocalConnector> system_local_connector() {
    // The pointer is never deleted, so the connector stays usable by code that runs while static
    // objects are destroyed at exit.
    static const auto kConnector = new std::shared_ptr<LocalConnector>(std::make_shared<UnixConnector>());
    return *kConnector;
}

}  // namespace marlin::platform
