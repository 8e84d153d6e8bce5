// Work due at an instant, without a thread blocked until then: one timer
// thread keeps the due work in order and hands each piece to the task pool
// when its instant has come.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "core/runtime/monotonic_clock.hpp"

namespace marlin::runtime {

class Timer {
public:
    virtual ~Timer() = default;
    // Runs `work` on the task pool once `clock` (the timer's) reaches
    // `deadline`; a deadline already past runs it soon. Never blocks and
    // never runs `work` on the caller's stack.
    virtual void at(MonotonicClock::time_point deadline, std::function<void()> work) = 0;
};

// A timer on `clock`, which must outlive it. Work still waiting when the
// timer goes is dropped (destroyed without running).
class TimerThread final : public Timer {
public:
    explicit TimerThread(const MonotonicClock& clock);
    ~TimerThread() override;
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void at(MonotonicClock::time_point deadline, std::function<void()> work) override;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The process's timer on the real monotonic clock (never destroyed).
Timer& process_timer();

}  // namespace marlin::runtime
