// The log domain of the launches of the game client.
#pragma once

#include <string_view>

namespace marlin::launches {

inline constexpr std::string_view kLogDomain = "marlin-launches";

}  // namespace marlin::launches
