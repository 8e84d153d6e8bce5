// Starting a program that the launcher hands over to and does not wait for
// (the installer of a launcher update).
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;

    // Starts `program` (an absolute path, used as it is, never looked up)
    // with `arguments` after it, never through a shell, in a session of its
    // own, with the program's folder as its working folder and standard
    // input from /dev/null; returns without waiting for it. Fails, having
    // started nothing, when the program cannot be run.
    virtual OsResult<void> start_detached(const std::filesystem::path& program,
                                          std::span<const std::string> arguments) = 0;
};

// This system's process start (shared, never destroyed).
std::shared_ptr<ProcessStarter> system_process_starter();

}  // namespace marlin::platform
