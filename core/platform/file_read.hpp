// Reading a whole file into memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Reads the whole regular file at `path` (symbolic links are followed).
// Failure kinds: not_found (the file or a folder on its path is missing),
// is_directory, not_regular (device, pipe, socket: never opened for a
// blocking read), too_large (more than `max_bytes`, whether the size was
// known up front or the file grew while it was read), other (no
// permission, read error, ...).
OsResult<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace marlin::platform
