/*
 * Holds posted work in a queue until run_all runs it, oldest first, on the calling thread.
 */
#include "support/fake_executor.hpp"

#include <utility>

namespace marlin::test_support {

void FakeExecutor::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

std::size_t FakeExecutor::run_all() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the lock released, so the work may post more, which this same loop then runs
        // and counts too.
        work();
        ++ran;
    }
}

std::size_t FakeExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace marlin::test_support
