// The log domain of the presence subsystem.
#pragma once

#include <string_view>

namespace marlin::presence {

inline constexpr std::string_view kLogDomain = "marlin-presence";

}  // namespace marlin::presence
