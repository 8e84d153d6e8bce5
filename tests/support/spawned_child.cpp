/*
 * Takes one child process from running to exited and then to reaped. The reaped_ flag stops the
 * methods from signalling or waiting once the child is reaped, because its id may then belong to
 * another process.
 */
#include "support/spawned_child.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace marlin::test_support {

SpawnedChild::SpawnedChild(const char* program) {
    std::string name = program;
    char seconds[] = "600";
    char* argv[] = {name.data(), seconds, nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        ADD_FAILURE() << "posix_spawn " << program << ": " << std::strerror(error);
        // Marks that there is nothing to end: a later kill() with id 0 would hit the test's own
        // process group.
        reaped_ = true;
        return;
    }
    pid_ = static_cast<std::uint32_t>(pid);
}

SpawnedChild::~SpawnedChild() {
    if (!reaped_) reap();
}

void SpawnedChild::kill_and_wait_exit() {
    if (reaped_) return;
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so that it stays a zombie.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitid: " << std::strerror(errno);
            return;
        }
    }
}

bool SpawnedChild::is_unreaped_zombie() const {
    if (reaped_) return false;
    siginfo_t info{};
    // With WNOHANG a child still running also gives 0, but si_pid then stays 0 and the comparison
    // below is false.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == static_cast<pid_t>(pid_);
}

void SpawnedChild::reap() {
    if (reaped_) return;
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

}  // namespace marlin::test_support
