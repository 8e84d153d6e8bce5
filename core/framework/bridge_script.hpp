// The script installed at the start of every document of the window: the
// page side of the command bridge (its API is described at its top).
#pragma once

#include <string_view>

namespace marlin::framework {

// The name of the script-message handler the page posts to.
inline constexpr std::string_view kBridgeHandler = "marlin";

std::string_view bridge_script() noexcept;

// The body of the function that hands one event to the page; its arguments
// "event" and "payload" (the serialised JSON payload) are passed as data.
inline constexpr std::string_view kDeliverEventBody = "window.__MARLIN_DELIVER__?.(event, payload);";

}  // namespace marlin::framework
