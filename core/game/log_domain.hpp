// The log domain of the game manager.
#pragma once

#include <string_view>

namespace marlin::game {

inline constexpr std::string_view kLogDomain = "marlin-game";

}  // namespace marlin::game
