#include "core/framework/main_thread_call.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace marlin::framework {

namespace {

struct Outcome {
    std::mutex mutex;
    std::condition_variable settled;
    bool finished = false;
    bool ran = false;
};

// Goes with the posted work: the executor destroys it after running it, or
// with the work it drops, and either way the waiter wakes.
class Settle {
public:
    explicit Settle(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
    Settle(const Settle&) = delete;
    Settle& operator=(const Settle&) = delete;
    ~Settle() {
        std::lock_guard lock(outcome_->mutex);
        outcome_->finished = true;
        outcome_->settled.notify_all();
    }
    void ran() {
        std::lock_guard lock(outcome_->mutex);
        outcome_->ran = true;
    }

private:
    std::shared_ptr<Outcome> outcome_;
};

}  // namespace

bool run_and_wait(runtime::Executor& executor, std::function<void()> work) {
    auto outcome = std::make_shared<Outcome>();
    auto settle = std::make_shared<Settle>(outcome);
    executor.post([settle, work = std::move(work)] {
        work();
        settle->ran();
    });
    settle.reset();
    std::unique_lock lock(outcome->mutex);
    outcome->settled.wait(lock, [&] { return outcome->finished; });
    return outcome->ran;
}

}  // namespace marlin::framework
