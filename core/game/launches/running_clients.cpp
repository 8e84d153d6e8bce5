/*
 * Drops ended clients from a list and tests whether one more may join. Pruning has to come first,
 * because check_instance_slots inspects no process: a dead entry would still block its key or fill
 * a slot.
 */
#include "core/game/launches/running_clients.hpp"

#include <algorithm>

#include "core/game/launches/process_checks.hpp"

namespace marlin::launches {

void prune_dead_instances(std::vector<models::Instance>& instances, const platform::ProcessTable& processes) {
    std::erase_if(instances, [&](const models::Instance& instance) {
        return !process_alive(instance.createdAt, instance.pid, AccessDenied::alive, processes);
    });
}

Result<void> check_instance_slots(bool system_layout, std::span<const models::Instance> instances,
                                  std::string_view launch_key) {
    const bool same_key = std::ranges::any_of(
        instances, [&](const models::Instance& instance) { return instance.gameAccountId == launch_key; });
    if (same_key) return models::fail(Code::GAME_ALREADY_RUNNING);
    // Two entries let a third client start; three refuse the next.
    if (system_layout && instances.size() >= kInstanceLimit) return models::fail(Code::GAME_INSTANCE_LIMIT);
    return {};
}

}  // namespace marlin::launches
