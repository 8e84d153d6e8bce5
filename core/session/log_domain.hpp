// The log domain of the account session.
#pragma once

#include <string_view>

namespace marlin::session {

inline constexpr std::string_view kLogDomain = "marlin-session";

}  // namespace marlin::session
