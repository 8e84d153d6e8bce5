/*
 * Builds the candidate socket paths from the environment alone; nothing here checks that the
 * folder or a socket exists, which is left to the connection attempt.
 */
#include "core/presence/ipc_paths.hpp"

#include <array>
#include <string>
#include <string_view>

namespace marlin::presence {

std::filesystem::path ipc_socket_folder(const platform::EnvLookup& env) {
    constexpr std::array<std::string_view, 4> kNames{"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
    for (const std::string_view name : kNames) {
        // An empty variable counts as unset: with XDG_RUNTIME_DIR empty and TMPDIR at /var/tmp,
        // the first path is /var/tmp/discord-ipc-0.
        if (auto value = env(name); value && !value->empty()) return std::filesystem::path(std::move(*value));
    }
    return "/tmp";
}

std::vector<std::filesystem::path> ipc_socket_paths(const platform::EnvLookup& env) {
    const std::filesystem::path folder = ipc_socket_folder(env);
    std::vector<std::filesystem::path> paths;
    paths.reserve(kIpcSocketCount);
    for (int n = 0; n < kIpcSocketCount; ++n) paths.push_back(folder / ("discord-ipc-" + std::to_string(n)));
    return paths;
}

}  // namespace marlin::presence
