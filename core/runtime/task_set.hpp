// A group of tasks whose outcomes are collected in the order they finish,
// which can be aborted together. Belongs to one thread (the one that spawns
// into it and collects from it).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/task_job.hpp"
#include "core/runtime/thread_pool.hpp"
#include "core/runtime/wait.hpp"

namespace marlin::runtime {

template <class T>
class TaskSet {
public:
    // Every task gets a token that `parent` cancels too.
    explicit TaskSet(const CancelToken& parent = CancelToken::none())
        : parent_(parent), shared_(std::make_shared<Shared>()), token_(parent_.child()) {}

    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;

    // Aborts what is still in the set and waits until all of it ended, so
    // no task outlives what it was given by reference.
    ~TaskSet() { shutdown(); }

    // `fn` as for spawn(): called with the task's token when it takes one.
    template <class F>
    void spawn(F&& fn) {
        spawn_on(task_pool(), std::forward<F>(fn));
    }

    template <class F>
    void spawn_blocking(F&& fn) {
        spawn_on(blocking_pool(), std::forward<F>(fn));
    }

    template <class F>
    void spawn_on(ThreadPool& pool, F&& fn) {
        static_assert(std::is_same_v<task_result_t<F>, T>, "the task must return the set's type");
        using Fn = std::decay_t<F>;
        auto job = std::make_unique<detail::TaskJob<T, Fn, Sink>>(Fn(std::forward<F>(fn)), token_, Sink{shared_});
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->outstanding;
        }
        pool.submit(std::move(job));
    }

    // Tasks spawned and not yet collected.
    std::size_t size() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->outstanding;
    }
    bool empty() const { return size() == 0; }

    // Waits for the next task to finish and takes its outcome; nothing when
    // the set is empty.
    std::optional<TaskOutcome<T>> join_next() {
        std::unique_lock lock(shared_->mutex);
        if (shared_->outstanding == 0) return std::nullopt;
        wait(lock, shared_->arrived, CancelToken::none(), [&] { return !shared_->done.empty(); });
        TaskOutcome<T> outcome = std::move(shared_->done.front());
        shared_->done.pop_front();
        --shared_->outstanding;
        return outcome;
    }

    // Every remaining outcome, in the order the tasks finish.
    std::vector<TaskOutcome<T>> join_all() {
        std::vector<TaskOutcome<T>> all;
        while (auto next = join_next()) all.push_back(std::move(*next));
        return all;
    }

    // Cancels the token of every task in the set: those not started never
    // run (they end as cancelled), running ones are expected to return soon.
    // Their outcomes are still collected by join_next. Tasks spawned later
    // get a fresh token.
    void abort_all() {
        CancelToken aborted = std::exchange(token_, parent_.child());
        aborted.cancel();
    }

    // Aborts everything and waits until it ended, dropping the outcomes.
    void shutdown() {
        abort_all();
        while (join_next()) {
        }
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<TaskOutcome<T>> done;
        std::size_t outstanding = 0;
    };

    struct Sink {
        std::shared_ptr<Shared> shared;
        void operator()(TaskOutcome<T>&& outcome) noexcept {
            {
                std::lock_guard lock(shared->mutex);
                shared->done.push_back(std::move(outcome));
            }
            shared->arrived.notify_all();
        }
    };

    CancelToken parent_;
    std::shared_ptr<Shared> shared_;
    CancelToken token_;
};

}  // namespace marlin::runtime
