// The one way to hand work to another thread, above all to the UI thread:
// status pushes, the session-expiry notice and progress callbacks are posted
// here instead of being called on whatever thread produced them.
#pragma once

#include <functional>

namespace marlin::runtime {

class Executor {
public:
    virtual ~Executor() = default;

    // Queues `work` to run later on the executor's own thread, in the order
    // posted. Never blocks and never runs `work` on the caller's stack, so it
    // may be called from any thread, with any lock held.
    virtual void post(std::function<void()> work) = 0;
};

}  // namespace marlin::runtime
