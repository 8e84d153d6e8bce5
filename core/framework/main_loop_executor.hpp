// The executor of the window's thread: work posted from any thread runs on
// the GLib main loop of the default main context, in the order posted.
#pragma once

#include <functional>
#include <memory>

#include "core/runtime/executor.hpp"

namespace marlin::framework {

class MainLoopExecutor final : public runtime::Executor {
public:
    MainLoopExecutor();
    ~MainLoopExecutor() override;

    // Queues the work and, when the queue was empty, wakes the main loop with
    // one idle source that runs everything queued. Takes a short lock only;
    // never waits for the loop.
    void post(std::function<void()> work) override;

    // Drops what is queued and everything posted from now on: the owner of
    // the work is going away.
    void close();

    struct Queue;

private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace marlin::framework
