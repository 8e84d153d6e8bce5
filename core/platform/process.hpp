// Other processes as the launcher needs to know them: whether a process id
// still names a running process, and when that process was created. A
// process id can be reused once its process has ended, so callers keep the
// pair (id, creation time) and compare both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace marlin::platform {

enum class ProcessState : std::uint8_t {
    // It exists and has not ended; its creation time was read.
    running,
    // No process has this id, or it has ended (an exited child that nobody
    // has waited for yet included).
    ended,
    // It exists, but this user may not look at it (also when the system
    // hides other users' processes from it).
    access_denied,
    // It could not be examined for another reason (an id out of range, a
    // creation time that cannot be read).
    unknown,
};

struct ProcessInfo {
    ProcessState state = ProcessState::unknown;
    // Only for `running`: 100 ns intervals since 1601-01-01 00:00:00 UTC,
    // the same value on every look at the same process.
    std::uint64_t created_at = 0;

    friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

// Looks never wait and never change the process: an exited child of this
// program stays unreaped for whoever waits for it.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    virtual ProcessInfo inspect(std::uint32_t pid) const = 0;

    // The creation time of a running process (one just started, say); none
    // when it is not `running`.
    std::optional<std::uint64_t> creation_time(std::uint32_t pid) const {
        const ProcessInfo info = inspect(pid);
        if (info.state != ProcessState::running) return std::nullopt;
        return info.created_at;
    }
};

struct ProcessTableSettings {
    // Where the process file system is mounted (tests hand in a folder of
    // their own).
    std::string proc_root = "/proc";
    // A small file that keeps the boot time of the current boot across
    // restarts of the launcher; empty keeps it for the table's life only.
    std::filesystem::path boot_record;
};

// This system's processes.
//
// A creation time is the boot time plus the process's start after boot.
// The system works the boot time out of the wall clock at every read, so
// a clock step would move every creation time and a recorded client would
// no longer match its own process. The boot time is therefore read once
// per boot: the first look keeps it for the table's life, and in the boot
// record together with the boot's id, so that a later run of the launcher
// in the same boot reads it back instead of the moved value. A record of
// another boot (or one that does not read) is replaced.
class SystemProcessTable final : public ProcessTable {
public:
    explicit SystemProcessTable(std::string proc_root = "/proc")
        : SystemProcessTable(ProcessTableSettings{std::move(proc_root), {}}) {}
    explicit SystemProcessTable(ProcessTableSettings settings) : settings_(std::move(settings)) {}

    ProcessInfo inspect(std::uint32_t pid) const override;

private:
    std::optional<std::uint64_t> boot_time() const;
    std::optional<std::uint64_t> read_boot_time() const;

    const ProcessTableSettings settings_;
    mutable std::mutex boot_mutex_;
    mutable std::optional<std::uint64_t> boot_time_;
};

// A process-wide SystemProcessTable (never destroyed).
const ProcessTable& system_process_table() noexcept;

}  // namespace marlin::platform
