/*
 * Carries single bytes between two processes over a Unix socket in a folder closed to other users.
 * HandshakeListener::create checks the folder and binds the socket, accept takes one connection
 * and then closes the listener, and the resulting HandshakeStream reads and writes bytes. Each
 * wait goes through wait_for, which watches the descriptor together with an Interrupter shared by
 * listener and stream, so one trigger from another thread stops whichever is waiting. Deadlines
 * are points in time, so retries do not extend them.
 */
#include "core/platform/handshake_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace marlin::platform {

namespace {

// How a wait ended. The value ready also covers hang-up and error on the descriptor; the send,
// recv or accept4 that follows finds out which.
enum class Ready : std::uint8_t { ready, timed_out, interrupted, failed };

// Waits until `fd` shows `events` (or hang-up / error), the interrupter
// fires, or the deadline passes. An interrupter that already fired wins
// over a ready descriptor, so a released handshake never goes on.
Ready wait_for(int fd, short events, const Interrupter& interrupter, SteadyDeadline deadline) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        long long timeout_ms = 0;
        // With the deadline already passed the timeout stays 0, so poll still looks once and a
        // descriptor that is ready by then is reported as ready.
        if (deadline > now) {
            // Rounding up matters: 0.4 ms left becomes 1, where rounding down would give 0 and
            // spin until the deadline.
            timeout_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            // The cap keeps the value within the int that poll takes. A wait of 150 s runs as 60,
            // 60 and 30 s, as the loop goes round until the deadline itself has passed.
            if (timeout_ms > 60'000) timeout_ms = 60'000;
        }
        pollfd entries[2] = {{interrupter.native(), POLLIN, 0}, {fd, events, 0}};
        const int got = ::poll(entries, 2, static_cast<int>(timeout_ms));
        if (got < 0) {
            if (errno == EINTR) continue;
            return Ready::failed;
        }
        // The counter is tested but not read, so it stays set and later waits with this
        // interrupter end at once too.
        if ((entries[0].revents & POLLIN) != 0) return Ready::interrupted;
        if (entries[1].revents != 0) return Ready::ready;
        if (got == 0 && std::chrono::steady_clock::now() >= deadline) return Ready::timed_out;
    }
}

IoStatus from_ready(Ready ready) noexcept {
    switch (ready) {
        case Ready::ready: return IoStatus::done;
        case Ready::timed_out: return IoStatus::timed_out;
        case Ready::interrupted: return IoStatus::interrupted;
        case Ready::failed: return IoStatus::failed;
    }
    return IoStatus::failed;
}

}  // namespace

// Names a socket through an open folder descriptor: 7 and "s" give "/proc/self/fd/7/s". The result
// stays short however deep the folder lies, and it leads to the folder that was opened even if its
// path is renamed. It works in this process and while the descriptor is open.
std::string socket_path_through(int folder_fd, std::string_view name) {
    std::string path = "/proc/self/fd/" + std::to_string(folder_fd) + "/";
    path.append(name);
    return path;
}

OsResult<std::shared_ptr<Interrupter>> Interrupter::create() {
    // A counter of 0 is not readable, so waits block until trigger adds 1. Non-blocking keeps
    // trigger from hanging on a full counter.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return std::unexpected(OsError::from_errno(errno, "eventfd"));
    return std::shared_ptr<Interrupter>(new Interrupter(fd));
}

void Interrupter::trigger() noexcept {
    const std::uint64_t one = 1;
    // A full counter already wakes every wait; nothing else can go wrong.
    [[maybe_unused]] const ssize_t wrote = ::write(fd_.get(), &one, sizeof one);
}

HandshakeStream::HandshakeStream(int fd, std::shared_ptr<Interrupter> interrupter) noexcept
    : fd_(fd), interrupter_(std::move(interrupter)) {}

OsResult<std::uint32_t> HandshakeStream::peer_pid() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected(OsError::from_errno(errno, "SO_PEERCRED"));
    }
    // The kernel reports pid 0 for a peer that has no id in this process's pid namespace; that is
    // refused, as it names no process.
    if (length != sizeof credentials || credentials.pid <= 0) return os_fail(ErrorKind::other, "SO_PEERCRED");
    return static_cast<std::uint32_t>(credentials.pid);
}

IoStatus HandshakeStream::write_byte(std::uint8_t byte, SteadyDeadline deadline) {
    if (!fd_ || !interrupter_) return IoStatus::failed;
    for (;;) {
        const Ready ready = wait_for(fd_.get(), POLLOUT, *interrupter_, deadline);
        if (ready != Ready::ready) return from_ready(ready);
        // MSG_NOSIGNAL turns a vanished peer into EPIPE, reported as closed, where SIGPIPE would
        // end the program by default.
        const ssize_t wrote = ::send(fd_.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote == 1) return IoStatus::done;
        // Readiness can be gone by the time of the call, so EAGAIN leads back to waiting with the
        // same deadline.
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (wrote < 0 && (errno == EPIPE || errno == ECONNRESET)) return IoStatus::closed;
        return IoStatus::failed;
    }
}

IoStatus HandshakeStream::read_byte(std::uint8_t& byte, SteadyDeadline deadline) {
    if (!fd_ || !interrupter_) return IoStatus::failed;
    for (;;) {
        const Ready ready = wait_for(fd_.get(), POLLIN, *interrupter_, deadline);
        if (ready != Ready::ready) return from_ready(ready);
        const ssize_t got = ::recv(fd_.get(), &byte, 1, MSG_DONTWAIT);
        if (got == 1) return IoStatus::done;
        // Zero bytes from a stream socket means the peer has shut down its sending side.
        if (got == 0) return IoStatus::closed;
        if (errno == EINTR || errno == EAGAIN) continue;
        if (errno == ECONNRESET) return IoStatus::closed;
        return IoStatus::failed;
    }
}

OsResult<HandshakeListener> HandshakeListener::create(const std::filesystem::path& parent, std::string_view folder_name,
                                                      std::string_view socket_name,
                                                      std::shared_ptr<Interrupter> interrupter) {
    if (!interrupter || !parent.is_absolute() || folder_name.empty() ||
        folder_name.find('/') != std::string_view::npos || socket_name.empty() ||
        socket_name.find('/') != std::string_view::npos) {
        return os_fail(ErrorKind::other, "socket location refused");
    }
    const UniqueFd parent_fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) return std::unexpected(OsError::from_errno(errno, "open socket parent folder"));
    const std::string folder(folder_name);
    // A folder left by an earlier run is reused; whether it is fit for use is decided by the
    // checks on the opened folder below.
    if (::mkdirat(parent_fd.get(), folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(OsError::from_errno(errno, "create socket folder"));
    }
    // O_NOFOLLOW makes a symbolic link under this name fail to open, so the checks are not led to
    // another folder.
    UniqueFd folder_fd(::openat(parent_fd.get(), folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd) return std::unexpected(OsError::from_errno(errno, "open socket folder"));

    // Somebody else's folder, or one that others may enter, could let them
    // put a listener of their own in our place or reach ours.
    struct stat info{};
    // The mask covers the group and other bits: 0700 & 0077 is 0 and passes, 0750 & 0077 is 0050
    // and is refused.
    if (::fstat(folder_fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0) {
        return os_fail(ErrorKind::other, "socket folder not private");
    }

    UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listen_fd) return std::unexpected(OsError::from_errno(errno, "socket"));
    const std::string address_path = socket_path_through(folder_fd.get(), socket_name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminator must fit as well: sun_path holds 108 bytes on Linux, so 107 characters is the
    // longest path.
    if (address_path.size() >= sizeof address.sun_path) return os_fail(ErrorKind::other, "socket name too long");
    std::memcpy(address.sun_path, address_path.c_str(), address_path.size() + 1);
    // bind never replaces an existing name: EADDRINUSE.
    if (::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        if (error == EADDRINUSE) return os_fail(ErrorKind::already_exists, "bind", error);
        return std::unexpected(OsError::from_errno(error, "bind"));
    }
    std::string name(socket_name);
    if (::listen(listen_fd.get(), 1) != 0) {
        // unlinkat may overwrite errno, so the error from listen is kept first. The name exists
        // since bind and would block the next bind if it stayed.
        const int error = errno;
        ::unlinkat(folder_fd.get(), name.c_str(), 0);
        return std::unexpected(OsError::from_errno(error, "listen"));
    }
    // This is the ordinary path, built from the parent as given; the /proc path used for bind has
    // no meaning in another process.
    std::filesystem::path path = parent / folder / name;
    return HandshakeListener(std::move(folder_fd), std::move(listen_fd), std::move(name), std::move(path),
                             std::move(interrupter));
}

HandshakeListener::HandshakeListener(UniqueFd folder_fd, UniqueFd listen_fd, std::string socket_name,
                                     std::filesystem::path path, std::shared_ptr<Interrupter> interrupter) noexcept
    : folder_fd_(std::move(folder_fd)),
      listen_fd_(std::move(listen_fd)),
      socket_name_(std::move(socket_name)),
      path_(std::move(path)),
      interrupter_(std::move(interrupter)) {}

HandshakeListener& HandshakeListener::operator=(HandshakeListener&& other) noexcept {
    if (this != &other) {
        // The socket name held so far is unlinked before folder_fd_ and socket_name_ are replaced;
        // afterwards nothing here could find it.
        close();
        folder_fd_ = std::move(other.folder_fd_);
        listen_fd_ = std::move(other.listen_fd_);
        socket_name_ = std::move(other.socket_name_);
        path_ = std::move(other.path_);
        interrupter_ = std::move(other.interrupter_);
    }
    return *this;
}

HandshakeListener::~HandshakeListener() { close(); }

void HandshakeListener::close() noexcept {
    // The name is ours alone: it was created by our bind in our private
    // folder, so removing it cannot hit anybody else's.
    if (listen_fd_ && folder_fd_) ::unlinkat(folder_fd_.get(), socket_name_.c_str(), 0);
    listen_fd_.reset();
    folder_fd_.reset();
}

// Good for one call: once waiting has begun, success, timeout, interruption and failure all end in
// close, which removes the socket name. A later call returns failed.
IoStatus HandshakeListener::accept(HandshakeStream& out, SteadyDeadline deadline) {
    if (!listen_fd_ || !interrupter_) return IoStatus::failed;
    IoStatus status = IoStatus::failed;
    for (;;) {
        const Ready ready = wait_for(listen_fd_.get(), POLLIN, *interrupter_, deadline);
        if (ready != Ready::ready) {
            status = from_ready(ready);
            break;
        }
        const int fd = ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // The stream shares the listener's interrupter, so a trigger also stops its later
            // reads and writes.
            out = HandshakeStream(fd, interrupter_);
            status = IoStatus::done;
            break;
        }
        // ECONNABORTED means a peer gave up before it was accepted; another may still come before
        // the deadline.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        break;
    }
    close();
    return status;
}

}  // namespace marlin::platform
