#include "core/runtime/thread_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime/wait.hpp"

namespace marlin::runtime {

struct ThreadPool::State {
    explicit State(Options o) : options(o) {}

    const Options options;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<PoolJob>> queue;
    std::size_t threads = 0;
    // Threads parked waiting for work that no submit has claimed yet.
    std::size_t idle = 0;
    // Wake-ups handed to parked threads by submit. A submit that finds an
    // idle thread claims it here, so two submits never count on the same
    // thread.
    std::size_t wakeups = 0;
    // Threads inside their idle wait, the only place that reads the clock.
    std::size_t parked = 0;
    std::condition_variable unparked;
    bool shut_down = false;
};

void ThreadPool::work(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        while (!state->queue.empty()) {
            std::unique_ptr<PoolJob> job = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            job->run();
            job.reset();
            lock.lock();
        }
        if (state->shut_down) break;

        ++state->idle;
        ++state->parked;
        const WaitStatus parked = wait_for(lock, state->wake, *state->options.clock, state->options.idle_timeout,
                                           CancelToken::none(), [&] { return state->wakeups > 0 || state->shut_down; });
        if (--state->parked == 0 && state->shut_down) state->unparked.notify_all();
        if (state->wakeups > 0) {
            // The submit that handed this wake-up already took us off `idle`.
            --state->wakeups;
            continue;
        }
        --state->idle;
        if (state->shut_down) break;
        if (parked == WaitStatus::timed_out && state->queue.empty()) break;
    }
    --state->threads;
}

namespace {

ThreadPool::Options usable(ThreadPool::Options options) {
    if (options.max_threads == 0) options.max_threads = 1;
    if (options.clock == nullptr) options.clock = &real_monotonic_clock();
    return options;
}

}  // namespace

ThreadPool::ThreadPool(Options options) : state_(std::make_shared<State>(usable(options))) {}

ThreadPool::~ThreadPool() {
    std::deque<std::unique_ptr<PoolJob>> dropped;
    {
        std::unique_lock lock(state_->mutex);
        state_->shut_down = true;
        dropped.swap(state_->queue);
        state_->wake.notify_all();
        // Idle threads leave at once; waiting for that lets the clock they
        // were timing their idleness on go away with the pool. Busy threads
        // end after their job without reading the clock again.
        state_->unparked.wait(lock, [&] { return state_->parked == 0; });
    }
    for (auto& job : dropped) job->discard();
}

void ThreadPool::submit(std::unique_ptr<PoolJob> job) {
    std::unique_lock lock(state_->mutex);
    if (state_->shut_down) {
        lock.unlock();
        job->discard();
        return;
    }
    state_->queue.push_back(std::move(job));
    if (state_->idle > 0) {
        --state_->idle;
        ++state_->wakeups;
        lock.unlock();
        state_->wake.notify_one();
        return;
    }
    if (state_->threads >= state_->options.max_threads) return;  // a busy thread will take it
    ++state_->threads;
    lock.unlock();
    try {
        std::thread(&ThreadPool::work, state_).detach();
    } catch (const std::system_error&) {
        // No new thread: the busy ones take the work in turn. Only with no
        // thread at all would it wait forever, so then it is discarded.
        std::deque<std::unique_ptr<PoolJob>> dropped;
        lock.lock();
        --state_->threads;
        if (state_->threads == 0) dropped.swap(state_->queue);
        lock.unlock();
        for (auto& j : dropped) j->discard();
    }
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

std::size_t ThreadPool::idle_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle;
}

std::size_t ThreadPool::queued_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

ThreadPool& task_pool() {
    static ThreadPool* const kPool = new ThreadPool(ThreadPool::Options{
        .max_threads = 512, .idle_timeout = std::chrono::seconds(30), .clock = &real_monotonic_clock()});
    return *kPool;
}

ThreadPool& blocking_pool() {
    static ThreadPool* const kPool = new ThreadPool(ThreadPool::Options{
        .max_threads = 512, .idle_timeout = std::chrono::seconds(10), .clock = &real_monotonic_clock()});
    return *kPool;
}

}  // namespace marlin::runtime
