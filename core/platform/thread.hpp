// Running work on a thread with a stack of a chosen size, joined at once.
#pragma once

#include <cstddef>
#include <functional>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

// Runs `work` on a new thread whose stack is `stack_bytes` and waits for it.
// Fails, running nothing, when the thread cannot be made. An exception
// that leaves `work` ends the program, as it would on any thread.
OsResult<void> run_on_own_thread(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace marlin::platform
