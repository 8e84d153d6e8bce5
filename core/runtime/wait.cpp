#include "core/runtime/wait.hpp"

#include <optional>

namespace marlin::runtime {

namespace {

WaitStatus wait_impl(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const MonotonicClock* clock,
                     MonotonicClock::time_point deadline, const CancelToken& cancel, FunctionRef<bool()> ready) {
    const auto status = [&]() -> std::optional<WaitStatus> {
        if (ready()) return WaitStatus::ready;
        if (cancel.is_cancelled()) return WaitStatus::cancelled;
        if (clock != nullptr && clock->now() >= deadline) return WaitStatus::timed_out;
        return std::nullopt;
    };

    if (clock == nullptr && !cancel.can_be_cancelled()) {
        cv.wait(lock, [&] { return ready(); });
        return WaitStatus::ready;
    }

    std::mutex* const mutex = lock.mutex();
    // Taking the mutex before notifying means the waiter is either still
    // before its check of the status (and will see the change) or already
    // blocked on `cv` (and is woken): the wake cannot fall in between.
    const auto wake = [mutex, &cv] {
        std::lock_guard guard(*mutex);
        cv.notify_all();
    };

    for (;;) {
        if (const auto s = status()) return *s;
        // The registrations are made and dropped without holding the
        // caller's mutex: the wake callback takes it, and dropping a
        // registration waits for a callback that is running.
        lock.unlock();
        {
            Registration on_cancel = cancel.on_cancel(wake);
            Registration on_jump = clock != nullptr ? clock->on_jump(wake) : Registration{};
            lock.lock();
            while (!status()) {
                if (clock != nullptr) {
                    clock->block_until(lock, cv, deadline);
                } else {
                    cv.wait(lock);
                }
            }
            lock.unlock();
        }
        lock.lock();
    }
}

}  // namespace

WaitStatus wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const CancelToken& cancel,
                FunctionRef<bool()> ready) {
    return wait_impl(lock, cv, nullptr, {}, cancel, ready);
}

WaitStatus wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const MonotonicClock& clock,
                      MonotonicClock::time_point deadline, const CancelToken& cancel, FunctionRef<bool()> ready) {
    return wait_impl(lock, cv, &clock, deadline, cancel, ready);
}

WaitStatus wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const MonotonicClock& clock,
                    MonotonicClock::duration timeout, const CancelToken& cancel, FunctionRef<bool()> ready) {
    return wait_impl(lock, cv, &clock, deadline_after(clock.now(), timeout), cancel, ready);
}

}  // namespace marlin::runtime
