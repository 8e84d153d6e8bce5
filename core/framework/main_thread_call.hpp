// Toolkit work asked for from another thread: it has to run on the window's
// thread, and the asking thread waits for it there.
#pragma once

#include <functional>

#include "core/runtime/executor.hpp"

namespace marlin::framework {

// Hands `work` to `executor` (the window thread's) and waits until it has
// run there: true; false when the executor dropped it unrun (it was closed).
// Never on the executor's own thread, which would then wait for itself.
bool run_and_wait(runtime::Executor& executor, std::function<void()> work);

}  // namespace marlin::framework
