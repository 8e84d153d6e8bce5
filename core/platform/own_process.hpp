// This process as others see it: its id and the user it runs as.
#pragma once

#include <cstdint>

namespace marlin::platform {

std::uint32_t current_process_id() noexcept;

// The effective user id, the one a local peer reads from our side of a
// socket.
std::uint32_t current_user_id() noexcept;

}  // namespace marlin::platform
