// Setting a damaged file aside so that the program can start afresh while
// the user keeps the damaged copy.
#pragma once

#include <filesystem>

#include "core/platform/os_error.hpp"
#include "core/platform/wall_time.hpp"

namespace marlin::platform {

// Renames `file` within its folder to set_aside_file_name(its name, now,
// attempt) (file_names.hpp), starting at attempt 0. The rename never
// replaces an existing file: when a name is taken (an earlier copy, or one
// made at the same moment by someone else) the next attempt's name is
// tried, so no earlier copy is lost. Gives the new path. Fails when the
// file cannot be moved, or after 1000 taken names.
OsResult<std::filesystem::path> set_aside_damaged_file(const std::filesystem::path& file,
                                                       WallTime now = wall_time_now());

}  // namespace marlin::platform
