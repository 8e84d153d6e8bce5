// The installed path of a running program, from its /proc/PID/exe link.
#pragma once

#include <filesystem>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

// Once the program's file is replaced on disk (a package upgrade) or
// removed, the link's text names it with " (deleted)" appended, which is no
// path at all; the path the program was installed under is given instead,
// when a program file is there again (not_found when none is).
OsResult<std::filesystem::path> installed_program_path(const std::filesystem::path& exe_link);

}  // namespace marlin::platform
