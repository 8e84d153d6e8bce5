// The API client's limits for tests that are not about them: far beyond
// what a loaded machine or a sanitizer build needs to reach a loopback test
// server, so that only a hang fails. Tests of the limits pass short ones.
#pragma once

#include <chrono>

#include "core/api/api_client.hpp"
#include "time_factor.hpp"

namespace marlin::test_support {

inline api::RequestLimits lenient_api_limits() {
    using namespace std::chrono_literals;
    return api::RequestLimits{scaled(60s), scaled(120s)};
}

}  // namespace marlin::test_support
