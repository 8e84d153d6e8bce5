// The path of the running program.
#pragma once

#include <filesystem>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

// The running program's own executable as the system reports it (on Linux
// the target of /proc/self/exe), under the path it is installed at even
// after its file was replaced on disk.
OsResult<std::filesystem::path> program_path();

}  // namespace marlin::platform
