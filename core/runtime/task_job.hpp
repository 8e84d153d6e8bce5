// How a spawned callable becomes a pool job: it is called with the task's
// cancel token when it takes one, whatever it throws is caught, and its
// outcome goes to a sink (a JoinHandle's state or a TaskSet's queue).
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/join_error.hpp"
#include "core/runtime/thread_pool.hpp"

namespace marlin::runtime {

namespace detail {

template <class F>
concept TakesCancelToken = std::is_invocable_v<F&, const CancelToken&>;

template <class F>
struct TaskResultOf {
    using type = std::invoke_result_t<F&>;
};

template <TakesCancelToken F>
struct TaskResultOf<F> {
    using type = std::invoke_result_t<F&, const CancelToken&>;
};

}  // namespace detail

// The value a task callable gives: `fn(token)` when it takes a token, else `fn()`.
template <class F>
using task_result_t = typename detail::TaskResultOf<std::decay_t<F>>::type;

template <class T>
using TaskOutcome = std::expected<T, JoinError>;

namespace detail {

template <class T, class F>
TaskOutcome<T> run_task(F& fn, const CancelToken& token) noexcept {
    try {
        if constexpr (std::is_void_v<T>) {
            if constexpr (TakesCancelToken<F>) {
                std::invoke(fn, token);
            } else {
                std::invoke(fn);
            }
            return {};
        } else if constexpr (TakesCancelToken<F>) {
            return TaskOutcome<T>(std::in_place, std::invoke(fn, token));
        } else {
            return TaskOutcome<T>(std::in_place, std::invoke(fn));
        }
    } catch (...) {
        return std::unexpected(JoinError::panic(std::current_exception()));
    }
}

// Sink: a callable taking TaskOutcome<T>&&, called exactly once.
template <class T, class F, class Sink>
class TaskJob final : public PoolJob {
public:
    TaskJob(F fn, CancelToken token, Sink sink)
        : fn_(std::in_place, std::move(fn)), token_(std::move(token)), sink_(std::move(sink)) {}

    TaskJob(const TaskJob&) = delete;
    TaskJob& operator=(const TaskJob&) = delete;
    ~TaskJob() override {
        if (!done_) discard();
    }

    void run() noexcept override {
        if (token_.is_cancelled()) {
            finish(std::unexpected(JoinError::cancel()));
        } else {
            finish(run_task<T>(*fn_, token_));
        }
    }

    void discard() noexcept override { finish(std::unexpected(JoinError::cancel())); }

private:
    void finish(TaskOutcome<T>&& outcome) noexcept {
        done_ = true;
        // What the callable holds (a permit guard, a lock guard) is let go
        // before anyone can see the task as finished.
        fn_.reset();
        sink_(std::move(outcome));
    }

    std::optional<F> fn_;
    CancelToken token_;
    Sink sink_;
    bool done_ = false;
};

}  // namespace detail

}  // namespace marlin::runtime
