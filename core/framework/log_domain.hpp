// The log domain of the window and its page bridge.
#pragma once

#include <string_view>

namespace marlin::framework {

inline constexpr std::string_view kLogDomain = "marlin-framework";

}  // namespace marlin::framework
