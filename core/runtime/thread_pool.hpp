// An elastic pool of plain threads. Work may block (on a lock, on HTTP)
// without starving other work: when no thread is idle a new one is started,
// up to a cap, and a thread that stays idle for a while ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "core/runtime/monotonic_clock.hpp"

namespace marlin::runtime {

// One unit of work. Exactly one of the two members is called, once.
class PoolJob {
public:
    virtual ~PoolJob() = default;
    // Runs on a pool thread; must not throw.
    virtual void run() noexcept = 0;
    // Called instead of run() when the pool will never run the job (it was
    // shut down, or could start no thread at all).
    virtual void discard() noexcept = 0;
};

class ThreadPool {
public:
    struct Options {
        // Threads beyond this many are not started; work then queues until
        // a thread is free.
        std::size_t max_threads = 512;
        std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(10);
        // Measures the idle time-out; must outlive the pool (a fake clock
        // lets tests drive it).
        const MonotonicClock* clock = &real_monotonic_clock();
    };

    explicit ThreadPool(Options options);

    // Takes no more work and discards what is queued; waits for idle threads
    // to end. Jobs already running finish on their own threads, which keep
    // the pool's state alive until then: this never waits for them.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::unique_ptr<PoolJob> job);

    std::size_t thread_count() const;
    std::size_t idle_count() const;
    std::size_t queued_count() const;

private:
    struct State;
    static void work(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// The process-wide pools behind spawn() and spawn_blocking(). Never
// destroyed: work still running when the process exits may keep using
// them, and idle threads just stay parked until the process ends.
ThreadPool& task_pool();
ThreadPool& blocking_pool();

}  // namespace marlin::runtime
