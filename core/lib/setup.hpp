// The setup hook: builds every shared service once, in a fixed order,
// registers it, and starts the two background tasks. Main thread.
#pragma once

#include <expected>
#include <string>

#include "core/lib/shell.hpp"

namespace marlin::lib {

// The first failure ends start-up with its text; what was registered
// before it stays registered.
std::expected<void, std::string> setup(Shell& shell);

}  // namespace marlin::lib
