// Where the Discord desktop client listens on this system: the sockets
// "discord-ipc-0" to "discord-ipc-9" in the first folder named by
// XDG_RUNTIME_DIR, TMPDIR, TMP or TEMP (set and not empty), else in /tmp,
// the folder Discord itself picks from the same variables.
#pragma once

#include <filesystem>
#include <vector>

#include "core/platform/environment.hpp"

namespace marlin::presence {

inline constexpr int kIpcSocketCount = 10;

std::filesystem::path ipc_socket_folder(const platform::EnvLookup& env);

// In the order in which they are tried.
std::vector<std::filesystem::path> ipc_socket_paths(const platform::EnvLookup& env);

}  // namespace marlin::presence
