// Starting a program as a child of this one, with an argument vector (no
// shell), its own working folder and nothing inherited but the standard
// streams, and holding it by a process descriptor: it can be signalled
// without ever reaching another process that got its id later, and it is
// reaped when it ends, so it never lingers as a zombie.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "core/platform/os_error.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept = default;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running goes on running; it is reaped whenever it ends.
    ~ChildProcess();

    std::uint32_t pid() const noexcept { return pid_; }

    // While this object lives the child is not reaped, so its id stays its
    // own even after it ended.
    bool has_ended() const noexcept;

    // Kills the child and waits until it is gone (reaped). Only this child
    // can be hit, however long ago it ended. Safe to call more than once.
    void kill() noexcept;

private:
    friend OsResult<ChildProcess> start_child(const std::filesystem::path&, std::span<const std::string_view>,
                                              const std::filesystem::path&);
    ChildProcess(int pidfd, std::uint32_t pid) noexcept : pidfd_(pidfd), pid_(pid) {}
    // Hands the child, ended or not, to whoever reaps it.
    void let_go() noexcept;

    UniqueFd pidfd_;
    std::uint32_t pid_ = 0;
    bool reaped_ = false;
};

// Starts `executable` with argv[0] = the executable path and `arguments`
// after it, in `working_folder`, in a session of its own, with standard
// input from /dev/null, no descriptor of this program beyond the three
// standard ones, default signal handling and this program's environment
// as environment_for_programs gives it.
// The copies of the arguments made for the start are wiped before this
// returns (they may carry a secret). Never elevates.
OsResult<ChildProcess> start_child(const std::filesystem::path& executable, std::span<const std::string_view> arguments,
                                   const std::filesystem::path& working_folder);

}  // namespace marlin::platform
