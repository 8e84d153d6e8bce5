// Starting tasks on the process's pools. spawn() is for ordinary tasks and
// spawn_blocking() for work that blocks for long (file hashing, process
// starts, dialogs); both pools grow when all their threads are busy, so a
// task that blocks never keeps another from running.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/join_handle.hpp"
#include "core/runtime/task_job.hpp"
#include "core/runtime/thread_pool.hpp"

namespace marlin::runtime {

// `fn` is called as fn(token) when it takes a `const CancelToken&`, else as
// fn(). The token is the one JoinHandle::abort cancels; pass a child of a
// job's token to make the job's cancellation reach the task.
template <class F>
JoinHandle<task_result_t<F>> spawn_on(ThreadPool& pool, F&& fn, CancelToken token = CancelToken()) {
    using T = task_result_t<F>;
    using Fn = std::decay_t<F>;
    auto state = std::make_shared<detail::TaskState<T>>();
    pool.submit(std::make_unique<detail::TaskJob<T, Fn, detail::HandleSink<T>>>(Fn(std::forward<F>(fn)), token,
                                                                                detail::HandleSink<T>{state}));
    return JoinHandle<T>(std::move(state), std::move(token));
}

template <class F>
JoinHandle<task_result_t<F>> spawn(F&& fn, CancelToken token = CancelToken()) {
    return spawn_on(task_pool(), std::forward<F>(fn), std::move(token));
}

template <class F>
JoinHandle<task_result_t<F>> spawn_blocking(F&& fn, CancelToken token = CancelToken()) {
    return spawn_on(blocking_pool(), std::forward<F>(fn), std::move(token));
}

}  // namespace marlin::runtime
