#include "core/platform/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>
#include <utility>

#include "core/platform/linux/spawn_setup.hpp"

extern char** environ;

namespace marlin::platform {

namespace {

class XdgUrlOpener final : public UrlOpener {
public:
    explicit XdgUrlOpener(std::string program) : program_(std::move(program)) {}

    OsResult<void> open(std::string_view url) override {
        if (!is_openable_url(url)) return os_fail(ErrorKind::other, "URL text refused");
        try {
            return start(url);
        } catch (...) {
            return os_fail(ErrorKind::other, "start URL handler");
        }
    }

private:
    OsResult<void> start(std::string_view url) const {
        std::string program = program_;
        std::string argument(url);
        char* argv[] = {program.data(), argument.data(), nullptr};

        SpawnSetup setup;
        if (int rc = setup.prepare(); rc != 0) return std::unexpected(OsError::from_errno(rc, "prepare URL handler"));

        // The reaper exists before the child does, so that no child is ever
        // left without one. xdg-open may stay until the browser it started
        // ends; waiting for it here would hold the caller (the window's
        // thread) that long.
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
        const int rc = ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv, environ);
        started.set_value(rc == 0 ? pid : -1);
        if (rc != 0) return std::unexpected(OsError::from_errno(rc, "start URL handler"));
        return {};
    }

    std::string program_;
};

}  // namespace

std::unique_ptr<UrlOpener> system_url_opener(std::string program) {
    return std::make_unique<XdgUrlOpener>(std::move(program));
}

}  // namespace marlin::platform
