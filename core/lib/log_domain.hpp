// The log domain of the application shell.
#pragma once

#include <string_view>

namespace marlin::lib {

inline constexpr std::string_view kLogDomain = "marlin-shell";

}  // namespace marlin::lib
