/*
 * Keeps callbacks ordered by deadline and passes each to `spawn` once its instant has come. `at`
 * inserts under the mutex and notifies; the loop in `run` wakes, looks at the earliest entry
 * again, and either sleeps until it is due or removes and spawns it. The destructor sets
 * `stopping` under that same mutex, which ends the loop, then joins the thread.
 */
#include "core/runtime/timer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/runtime/spawn.hpp"
#include "core/runtime/wait.hpp"

namespace marlin::runtime {

struct TimerThread::State {
    explicit State(const MonotonicClock& c) : clock(c) {}

    const MonotonicClock& clock;
    std::mutex mutex;
    std::condition_variable changed;
    // Equal deadlines run in the order they were given.
    std::multimap<MonotonicClock::time_point, std::function<void()>> due;
    bool stopping = false;

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (due.empty()) {
                wait(lock, changed, CancelToken::none(), [&] { return stopping || !due.empty(); });
                continue;
            }
            const auto next = due.begin()->first;
            if (clock.now() < next) {
                // The result is ignored because the loop judges everything afresh. An earlier
                // deadline ends the wait: sleeping towards 50, an entry for 20 wakes it, one for
                // 80 does not. `stopping` must be tested first, since the destructor empties
                // `due`.
                wait_until(lock, changed, clock, next, CancelToken::none(),
                           [&] { return stopping || due.begin()->first < next; });
                continue;
            }
            auto work = std::move(due.begin()->second);
            due.erase(due.begin());
            // Released so that callers of `at` are not held up by the spawn.
            lock.unlock();
            spawn(std::move(work));
            lock.lock();
        }
    }
};

TimerThread::TimerThread(const MonotonicClock& clock)
    : state_(std::make_shared<State>(clock)), thread_([state = state_] { state->run(); }) {}

TimerThread::~TimerThread() {
    // Declared outside the lock so that dropped callbacks are destroyed with the mutex free.
    std::multimap<MonotonicClock::time_point, std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->due);
    }
    state_->changed.notify_all();
    // The thread may still be waiting on the clock; the clock need only
    // outlive the timer.
    thread_.join();
}

void TimerThread::at(MonotonicClock::time_point deadline, std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->due.emplace(deadline, std::move(work));
    }
    state_->changed.notify_all();
}

Timer& process_timer() {
    static TimerThread* const kTimer = new TimerThread(real_monotonic_clock());
    return *kTimer;
}

}  // namespace marlin::runtime
