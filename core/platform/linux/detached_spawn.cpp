/*
 * Starts a program without waiting for it and leaves a detached thread to reap it. The order is
 * preparation, then the thread, then the child, whose id reaches the thread through a promise. The
 * result is 0 or an error number.
 */
#include "core/platform/linux/detached_spawn.hpp"

#include "core/platform/environment.hpp"
#include "core/platform/linux/spawn_setup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>
#include <vector>

namespace marlin::platform {

int spawn_detached(char* const argv[], ProgramLookup lookup, const std::optional<std::string>& working_folder) {
    SpawnSetup setup;
    if (int rc = working_folder ? setup.prepare_in(working_folder->c_str()) : setup.prepare(); rc != 0) return rc;

    // The reaper exists before the child does, so that no child is ever
    // left without one; the child may outlive any caller's wish to wait.
    std::promise<pid_t> started;
    std::thread([child = started.get_future()]() mutable {
        pid_t pid = -1;
        try {
            pid = child.get();
        } catch (...) {
            // If the promise is destroyed without a value, because an exception left the function,
            // get throws and the thread simply ends.
            return;
        }
        if (pid <= 0) return;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();

    pid_t pid = -1;
    std::vector<char*> environment = environment_for_programs();
    const int rc = lookup == ProgramLookup::search_path
                       ? ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv, environment.data())
                       : ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv, environment.data());
    // Also set on failure: -1 tells the waiting thread that there is no child to reap.
    started.set_value(rc == 0 ? pid : -1);
    return rc;
}

}  // namespace marlin::platform
