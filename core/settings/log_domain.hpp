// The log domain of the configuration files.
#pragma once

#include <string_view>

namespace marlin::settings {

inline constexpr std::string_view kLogDomain = "marlin-settings";

}  // namespace marlin::settings
