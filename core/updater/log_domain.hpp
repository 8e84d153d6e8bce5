// The log domain of the update engine.
#pragma once

#include <string_view>

namespace marlin::updater {

inline constexpr std::string_view kLogDomain = "marlin-updater";

}  // namespace marlin::updater
