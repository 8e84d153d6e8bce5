// Names of the companion files of a file: its temporary replacement and its
// set-aside copies, both in the file's own folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/wall_time.hpp"

namespace marlin::platform {

// `file_name` with its last extension replaced by `extension` (given
// without the dot); a name without an extension gets one. A leading dot
// does not start an extension: ".config" becomes ".config.EXT".
std::string with_extension(std::string_view file_name, std::string_view extension);

// The temporary name of a replacement of `file_name`:
// "launcher.json" -> "launcher.tmp-PID-NANOS-COUNTER".
std::string temporary_file_name(std::string_view file_name, std::uint64_t process_id, WallTime now,
                                std::uint64_t counter);

// The name a damaged file is set aside under: "launcher.json" ->
// "launcher.corrupt-NANOS.json". Attempt 0 is that name; later attempts,
// used only when that name is taken, add "-ATTEMPT" after NANOS:
// "launcher.corrupt-NANOS-1.json".
std::string set_aside_file_name(std::string_view file_name, WallTime now, std::uint32_t attempt);

}  // namespace marlin::platform
