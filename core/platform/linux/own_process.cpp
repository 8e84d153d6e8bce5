/*
 * Gives this process's id and its effective, not real, user id as 32-bit numbers.
 */
#include "core/platform/own_process.hpp"

#include <unistd.h>

namespace marlin::platform {

std::uint32_t current_process_id() noexcept { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t current_user_id() noexcept { return static_cast<std::uint32_t>(::geteuid()); }

}  // namespace marlin::platform
