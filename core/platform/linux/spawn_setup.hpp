// posix_spawn's attribute and file-action objects for the programs this
// one starts, destroyed on every way out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

namespace marlin::platform {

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
    // from the launcher's standard input. 0 or an errno value.
    int prepare() noexcept {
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
        return ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }

    // Also starts the child in `folder` and closes every descriptor above
    // the standard three, whatever a library opened without close-on-exec.
    int prepare_in(const char* folder) noexcept {
        if (int rc = prepare(); rc != 0) return rc;
        if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions_, folder); rc != 0) return rc;
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }

    const posix_spawnattr_t* attributes() const noexcept { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const noexcept { return &actions_; }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    bool attributes_ok_ = false;
    bool actions_ok_ = false;
};

}  // namespace marlin::platform
