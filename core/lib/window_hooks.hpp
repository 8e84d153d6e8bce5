// The window-event hook and the second start's hand-over.
#pragma once

#include <string_view>

#include "core/lib/service_registry.hpp"

namespace marlin::lib {

// A focus gain of "main" starts one launcher-update check on the runtime,
// which runs only when the self-update's own rules allow it.
void on_window_focus(const ServiceRegistry& services, std::string_view label);

}  // namespace marlin::lib
