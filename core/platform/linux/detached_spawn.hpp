// Starting a program that the launcher does not wait for: an argument
// vector (never a shell), a session of its own, default signal handling,
// standard input from /dev/null, and a reaper so it never lingers as a
// zombie while the launcher runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace marlin::platform {

// How spawn_detached finds argv[0]: the path as it is, or a name looked up
// on PATH.
enum class ProgramLookup : std::uint8_t { as_given, search_path };

// Starts argv[0] (found as `lookup` says) with `argv`
// (terminated by a null pointer), in `working_folder` when one is given.
// Returns 0, or the errno value of the failed start, which includes a
// failure of the program's own exec (not found, not runnable, not a
// program).
int spawn_detached(char* const argv[], ProgramLookup lookup, const std::optional<std::string>& working_folder);

}  // namespace marlin::platform
