// The log domain of server status, news images and site pages.
#pragma once

#include <string_view>

namespace marlin::portal {

inline constexpr std::string_view kLogDomain = "marlin-portal";

}  // namespace marlin::portal
