/*
 * Replaces fsync for the test program: each call takes a copy of the shared hook and runs it, or
 * makes the real system call when none is set.
 */
#include "flush_hook.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace marlin::updater::testing {
namespace {

std::mutex hook_mutex;
std::function<int(int)> hook;

}  // namespace

void set_flush_hook(std::function<int(int)> next) {
    std::lock_guard lock(hook_mutex);
    hook = std::move(next);
}

// Calling fsync by name here would re-enter the replacement.
int real_fsync(int fd) { return static_cast<int>(::syscall(SYS_fsync, fd)); }

std::string path_of(int fd) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

}  // namespace marlin::updater::testing

extern "C" int fsync(int fd) {
    // Run outside the lock, so a hook that blocks does not stop other flushes.
    std::function<int(int)> current;
    {
        std::lock_guard lock(marlin::updater::testing::hook_mutex);
        current = marlin::updater::testing::hook;
    }
    if (current) return current(fd);
    return marlin::updater::testing::real_fsync(fd);
}
