// The log domain of the launcher's own updates.
#pragma once

#include <string_view>

namespace marlin::self_update {

inline constexpr std::string_view kLogDomain = "marlin-self-update";

}  // namespace marlin::self_update
