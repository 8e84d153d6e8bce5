// The rules of an edition's list of started game clients: which entries
// still run, and whether a new launch may start next to them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/models/error_record.hpp"
#include "core/models/game_instance.hpp"
#include "core/platform/process.hpp"

namespace marlin::launches {

// Clients of the edition with the system layout that may run at once.
inline constexpr std::size_t kInstanceLimit = 3;

// Keeps, in their order, the entries whose process is alive (a process the
// launcher may not examine counts as alive) and drops the others. The list
// is the caller's; nothing is locked or saved.
void prune_dead_instances(std::vector<models::Instance>& instances,
                          const platform::ProcessTable& processes = platform::system_process_table());

// For a list the caller has pruned: "GAME_ALREADY_RUNNING" when an entry's
// gameAccountId is the launch key byte for byte (checked first), else
// "GAME_INSTANCE_LIMIT" when the edition has the system layout and the list
// already holds 3 or more entries; the edition without it has no limit.
Result<void> check_instance_slots(bool system_layout, std::span<const models::Instance> instances,
                                  std::string_view launch_key);

}  // namespace marlin::launches
