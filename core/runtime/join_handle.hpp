// The caller's side of a spawned task: wait for it, take its value, abort it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/join_error.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/task_job.hpp"
#include "core/runtime/wait.hpp"

namespace marlin::runtime {

namespace detail {

template <class T>
struct TaskState {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<TaskOutcome<T>> outcome;
};

template <class T>
struct HandleSink {
    std::shared_ptr<TaskState<T>> state;
    void operator()(TaskOutcome<T>&& outcome) noexcept {
        {
            std::lock_guard lock(state->mutex);
            state->outcome.emplace(std::move(outcome));
        }
        state->finished.notify_all();
    }
};

}  // namespace detail

// Dropping the handle detaches the task: it runs on regardless.
template <class T>
class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(std::shared_ptr<detail::TaskState<T>> state, CancelToken token)
        : state_(std::move(state)), token_(std::move(token)) {}

    // False for a default-made handle and after the value was taken.
    bool valid() const noexcept { return state_ != nullptr; }

    bool is_finished() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->outcome.has_value();
    }

    // Waits until the task ended (the value stays in the handle).
    WaitStatus wait(const CancelToken& cancel = CancelToken::none()) const {
        if (!state_) return WaitStatus::ready;
        std::unique_lock lock(state_->mutex);
        return runtime::wait(lock, state_->finished, cancel, [&] { return state_->outcome.has_value(); });
    }

    WaitStatus wait_for(MonotonicClock::duration timeout, const MonotonicClock& clock = real_monotonic_clock(),
                        const CancelToken& cancel = CancelToken::none()) const {
        if (!state_) return WaitStatus::ready;
        std::unique_lock lock(state_->mutex);
        return runtime::wait_for(lock, state_->finished, clock, timeout, cancel,
                                 [&] { return state_->outcome.has_value(); });
    }

    // Waits for the task and takes its outcome; never throws. The handle is
    // empty afterwards (taking from an empty handle gives `cancelled`).
    TaskOutcome<T> join_result() {
        if (!state_) return std::unexpected(JoinError::cancel());
        wait();
        auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        return std::move(*state->outcome);
    }

    // Waits for the task and returns its value, rethrowing what the task
    // threw (TaskCancelled when it never ran).
    T join() {
        TaskOutcome<T> outcome = join_result();
        if (!outcome) {
            if (outcome.error().is_panic()) std::rethrow_exception(outcome.error().exception);
            throw TaskCancelled{};
        }
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            return std::move(*outcome);
        }
    }

    // Asks the task to stop: one that has not started yet never runs (and
    // ends as cancelled); a running one sees its token cancelled and is
    // expected to return soon.
    void abort() noexcept { token_.cancel(); }

    const CancelToken& cancel_token() const noexcept { return token_; }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
    CancelToken token_ = CancelToken::none();
};

}  // namespace marlin::runtime
