// Whether a recorded game client still runs. A client is its process id
// together with its creation time: a reused id never passes for it.
#pragma once

#include <cstdint>

#include "core/models/game_instance.hpp"
#include "core/platform/process.hpp"

namespace marlin::launches {

// What a process this user may not examine counts as: alive when it may be
// a client running with rights the launcher does not have.
enum class AccessDenied : std::uint8_t { not_alive, alive };

// True when `pid` names a process that has not ended and was created at
// `created_at` exactly. A process this user may not examine counts as
// `access_denied` says. Anything else that keeps the process from being
// examined counts as not alive. Never waits, keeps no state.
bool process_alive(std::uint64_t created_at, std::uint32_t pid, AccessDenied access_denied,
                   const platform::ProcessTable& processes = platform::system_process_table());

// process_alive on the instance's createdAt and pid, with a refused access
// counting as not alive. (Instance is a plain record, so this is a free
// function rather than a member.)
bool is_alive(const models::Instance& instance,
              const platform::ProcessTable& processes = platform::system_process_table());

}  // namespace marlin::launches
