/*
 * Judges whether a client lives from a single look at the process table, so both functions answer
 * for that moment only and the process may end right after.
 */
#include "core/game/launches/process_checks.hpp"

namespace marlin::launches {

bool process_alive(std::uint64_t created_at, std::uint32_t pid, AccessDenied access_denied,
                   const platform::ProcessTable& processes) {
    const platform::ProcessInfo info = processes.inspect(pid);
    switch (info.state) {
        // A reused id is running too, but with another creation time, and yields false.
        case platform::ProcessState::running: return info.created_at == created_at;
        case platform::ProcessState::access_denied: return access_denied == AccessDenied::alive;
        case platform::ProcessState::ended:
        case platform::ProcessState::unknown: return false;
    }
    // Reached only for a state value that no case names.
    return false;
}

bool is_alive(const models::Instance& instance, const platform::ProcessTable& processes) {
    return process_alive(instance.createdAt, instance.pid, AccessDenied::not_alive, processes);
}

}  // namespace marlin::launches
