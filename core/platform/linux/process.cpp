#include "core/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>

#include "core/platform/atomic_replace.hpp"
#include "core/platform/file_read.hpp"
#include "core/platform/process_stat.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {
namespace {

bool is_access_error(int error) noexcept { return error == EPERM || error == EACCES; }

enum class Exit : std::uint8_t { running, ended, failed };

// A zero-time look at the process behind a pidfd. Unlike a wait, polling
// leaves an exited child unreaped.
Exit poll_exit(int pidfd) noexcept {
    pollfd entry{pidfd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, 0);
        if (ready == 0) return Exit::running;
        if (ready > 0) return (entry.revents & POLLIN) != 0 ? Exit::ended : Exit::failed;
        if (errno != EINTR) return Exit::failed;
    }
}

// The whole of a small file under /proc; -errno on failure.
int read_proc_file(const char* path, std::string& out) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return -errno;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

ProcessInfo SystemProcessTable::inspect(std::uint32_t pid) const {
    // 0 would name the caller's own process group and anything above
    // INT_MAX turns negative as a pid_t.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return {ProcessState::unknown};

    const long opened = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
    if (opened < 0) {
        const int error = errno;
        if (error == ESRCH) return {ProcessState::ended};
        return {is_access_error(error) ? ProcessState::access_denied : ProcessState::unknown};
    }
    const UniqueFd pidfd(static_cast<int>(opened));

    switch (poll_exit(pidfd.get())) {
        case Exit::running: break;
        case Exit::ended: return {ProcessState::ended};
        case Exit::failed: return {ProcessState::unknown};
    }

    const std::string stat_path = settings_.proc_root + "/" + std::to_string(pid) + "/stat";
    std::string stat_line;
    if (const int error = -read_proc_file(stat_path.c_str(), stat_line); error != 0) {
        if (is_access_error(error)) return {ProcessState::access_denied};
        if (error == ENOENT || error == ESRCH) {
            // Either it ended between the two looks, or the process file
            // system hides other users' processes (hidepid): then the
            // pidfd still sees it running, and a running client must never
            // pass for an ended one.
            switch (poll_exit(pidfd.get())) {
                case Exit::running: return {ProcessState::access_denied};
                case Exit::ended: return {ProcessState::ended};
                case Exit::failed: return {ProcessState::unknown};
            }
        }
        return {ProcessState::unknown};
    }

    const auto ticks = parse_start_ticks(stat_line);
    const auto boot = boot_time();
    if (!ticks || !boot) return {ProcessState::unknown};
    const auto created = start_filetime(*boot, *ticks, ::sysconf(_SC_CLK_TCK));
    if (!created) return {ProcessState::unknown};

    // The id cannot pass to another process while the pidfd's process
    // exists: if it still has not ended now, it held the id all along, and
    // the stat file read above was its own and not a successor's.
    switch (poll_exit(pidfd.get())) {
        case Exit::running: return {ProcessState::running, *created};
        case Exit::ended: return {ProcessState::ended};
        case Exit::failed: return {ProcessState::unknown};
    }
    return {ProcessState::unknown};
}

std::optional<std::uint64_t> SystemProcessTable::read_boot_time() const {
    std::string system_stat;
    if (read_proc_file((settings_.proc_root + "/stat").c_str(), system_stat) != 0) return std::nullopt;
    return parse_boot_time(system_stat);
}

std::optional<std::uint64_t> SystemProcessTable::boot_time() const {
    std::lock_guard lock(boot_mutex_);
    if (boot_time_) return boot_time_;
    if (settings_.boot_record.empty()) {
        boot_time_ = read_boot_time();
        return boot_time_;
    }
    std::optional<std::string> boot_id;
    if (std::string id_file;
        read_proc_file((settings_.proc_root + "/sys/kernel/random/boot_id").c_str(), id_file) == 0) {
        boot_id = parse_boot_id(id_file);
    }
    constexpr std::size_t kRecordLimit = 256;
    if (boot_id) {
        if (auto record = read_file(settings_.boot_record, kRecordLimit)) {
            if (auto kept = parse_boot_record(*record, *boot_id)) {
                boot_time_ = kept;
                return boot_time_;
            }
        }
    }
    boot_time_ = read_boot_time();
    if (boot_time_ && boot_id) {
        // Unwritten, the record only leaves the next run of this boot
        // exposed to a clock step, as it was without one.
        (void)replace_file_atomically(settings_.boot_record, boot_record_text(*boot_id, *boot_time_));
    }
    return boot_time_;
}

const ProcessTable& system_process_table() noexcept {
    static const SystemProcessTable* const kTable = new SystemProcessTable();
    return *kTable;
}

}  // namespace marlin::platform
