// The log domain of the protected-start handshake.
#pragma once

#include <string_view>

namespace marlin::guard {

inline constexpr std::string_view kLogDomain = "marlin-guard";

}  // namespace marlin::guard
