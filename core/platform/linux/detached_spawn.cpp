#include "core/platform/linux/detached_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

extern char** environ;

namespace marlin::platform {

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every way out.
class SpawnSetup {
public:
    SpawnSetup() noexcept {
        attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
        actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (attributes_ok_) ::posix_spawnattr_destroy(&attributes_);
        if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }

    // A session of its own, so that signals meant for the launcher's
    // terminal or process group do not reach the child; no blocked or
    // ignored signal handed down from the launcher's threads; nothing read
    // from the launcher's standard input.
    int prepare(const std::optional<std::string>& working_folder) noexcept {
        if (!attributes_ok_ || !actions_ok_) return ENOMEM;
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        ::sigdelset(&all, SIGKILL);
        ::sigdelset(&all, SIGSTOP);
        if (int rc = ::posix_spawnattr_setsigmask(&attributes_, &none); rc != 0) return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attributes_, &all); rc != 0) return rc;
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
        if (int rc = ::posix_spawnattr_setflags(&attributes_, flags); rc != 0) return rc;
        if (working_folder) {
            if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions_, working_folder->c_str()); rc != 0) {
                return rc;
            }
        }
        return ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }

    const posix_spawnattr_t* attributes() const noexcept { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const noexcept { return &actions_; }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    bool attributes_ok_ = false;
    bool actions_ok_ = false;
};

}  // namespace

int spawn_detached(char* const argv[], bool search_path, const std::optional<std::string>& working_folder) {
    SpawnSetup setup;
    if (int rc = setup.prepare(working_folder); rc != 0) return rc;

    // The reaper exists before the child does, so that no child is ever
    // left without one; the child may outlive any caller's wish to wait.
    std::promise<pid_t> started;
    std::thread([child = started.get_future()]() mutable {
        pid_t pid = -1;
        try {
            pid = child.get();
        } catch (...) {
            return;
        }
        if (pid <= 0) return;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();

    pid_t pid = -1;
    const int rc = search_path ? ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv, environ)
                               : ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv, environ);
    started.set_value(rc == 0 ? pid : -1);
    return rc;
}

}  // namespace marlin::platform
