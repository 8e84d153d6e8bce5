// The log domain of the launcher API client.
#pragma once

#include <string_view>

namespace marlin::api {

inline constexpr std::string_view kLogDomain = "marlin-api";

}  // namespace marlin::api
