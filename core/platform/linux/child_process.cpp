#include "core/platform/child_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/environment.hpp"
#include "core/platform/linux/spawn_setup.hpp"
#include "core/text/wipe.hpp"

namespace marlin::platform {

namespace {

// Whether reap waits for the child to end.
enum class Reap : std::uint8_t { if_ended, wait };

// Reaps the child behind `pidfd`, with Reap::if_ended only when it has
// already ended. True once it is reaped (or was already).
bool reap(int pidfd, Reap when) noexcept {
    const bool block = when == Reap::wait;
    for (;;) {
        siginfo_t info{};
        const int flags = WEXITED | (block ? 0 : WNOHANG);
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, flags) == 0) {
            // WNOHANG on a child still running answers 0 with no pid.
            return block || info.si_pid != 0;
        }
        if (errno == EINTR) continue;
        // ECHILD: someone reaped it already; anything else leaves nothing
        // this program can do.
        return true;
    }
}

}  // namespace

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        let_go();
        pidfd_ = std::move(other.pidfd_);
        pid_ = other.pid_;
        reaped_ = other.reaped_;
    }
    return *this;
}

ChildProcess::~ChildProcess() { let_go(); }

void ChildProcess::let_go() noexcept {
    if (!pidfd_) return;
    if (reaped_ || reap(pidfd_.get(), Reap::if_ended)) {
        pidfd_.reset();
        return;
    }
    // The game runs on after the launcher's start has returned, possibly
    // for hours; someone has to wait for it so that it does not stay a
    // zombie once it ends. The waiter owns the descriptor from here on.
    const int fd = pidfd_.release();
    try {
        std::thread([fd] {
            reap(fd, Reap::wait);
            ::close(fd);
        }).detach();
    } catch (...) {
        // No thread: the descriptor stays open so that the id is never
        // mistaken for another process's; the child becomes a zombie.
    }
}

bool ChildProcess::has_ended() const noexcept {
    if (!pidfd_ || reaped_) return true;
    pollfd entry{pidfd_.get(), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, 0);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

void ChildProcess::kill() noexcept {
    if (!pidfd_ || reaped_) return;
    ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0U);
    reaped_ = reap(pidfd_.get(), Reap::wait);
}

OsResult<ChildProcess> start_child(const std::filesystem::path& executable, std::span<const std::string_view> arguments,
                                   const std::filesystem::path& working_folder) {
    if (!executable.is_absolute() || !working_folder.is_absolute()) {
        return os_fail(ErrorKind::other, "child paths must be absolute");
    }
    try {
        std::string program = executable.native();
        const std::string& folder = working_folder.native();
        std::vector<SecretString> copies;
        copies.reserve(arguments.size());
        for (const std::string_view argument : arguments) copies.emplace_back(argument);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(program.data());
        for (SecretString& copy : copies) argv.push_back(copy.data());
        argv.push_back(nullptr);

        SpawnSetup setup;
        if (int rc = setup.prepare_in(folder.c_str()); rc != 0) {
            return std::unexpected(OsError::from_errno(rc, "prepare child start"));
        }
        pid_t pid = -1;
        std::vector<char*> environment = environment_for_programs();
        const int rc =
            ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environment.data());
        for (SecretString& copy : copies) wipe_text(copy);
        if (rc != 0) return std::unexpected(OsError::from_errno(rc, "start child"));

        // The child is ours and unreaped, so its id cannot have moved on.
        const long pidfd = ::syscall(SYS_pidfd_open, pid, 0U);
        if (pidfd < 0) {
            const int error = errno;
            // Without a descriptor it could not be killed safely later.
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return std::unexpected(OsError::from_errno(error, "pidfd_open"));
        }
        return ChildProcess(static_cast<int>(pidfd), static_cast<std::uint32_t>(pid));
    } catch (...) {
        return os_fail(ErrorKind::other, "start child");
    }
}

}  // namespace marlin::platform
