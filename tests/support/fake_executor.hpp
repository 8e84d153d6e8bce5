// An executor for tests: posted work waits in a queue until the test runs it,
// on the test's own thread, so a test sees exactly what was posted and when.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "core/runtime/executor.hpp"

namespace marlin::test_support {

class FakeExecutor final : public runtime::Executor {
public:
    void post(std::function<void()> work) override;

    // Runs what is queued, including work posted while running; returns how
    // many items ran.
    std::size_t run_all();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace marlin::test_support
