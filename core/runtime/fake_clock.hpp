// Hand-driven clocks for tests of every layer. Time moves only when the test
// advances it; waits measured on a FakeMonotonicClock wake when it does, so
// no test has to sleep to let time pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/wall_clock.hpp"

namespace marlin::runtime {

class FakeMonotonicClock final : public MonotonicClock {
public:
    // Starts well away from the epoch, so that "now minus something" stays
    // representable.
    explicit FakeMonotonicClock(time_point start = time_point(std::chrono::hours(24 * 365)));
    ~FakeMonotonicClock() override;

    FakeMonotonicClock(const FakeMonotonicClock&) = delete;
    FakeMonotonicClock& operator=(const FakeMonotonicClock&) = delete;

    time_point now() const override;

    // Moves time forward (negative amounts do nothing) and wakes every wait
    // measured on this clock so that it can look at the new time.
    void advance(duration by);
    // Moves time forward to `t`; a `t` in the past does nothing.
    void advance_to(time_point t);

    // Number of waits currently measured on this clock (sleeps, time-outs,
    // interval ticks, idle pool workers driven by it).
    std::size_t waiters() const;
    // Blocks until at least `count` waits are measured on this clock, so a
    // test can advance only once the thread under test is really waiting.
    void wait_for_waiters(std::size_t count) const;

    Registration on_jump(std::function<void()> wake) const override;
    void block_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     time_point deadline) const override;

private:
    struct State;
    class Subscription;
    std::shared_ptr<State> state_;
};

class FakeWallClock final : public WallClock {
public:
    // 2024-01-01 00:00:00 UTC unless told otherwise.
    explicit FakeWallClock(std::int64_t unix_nanos = 1'704'067'200'000'000'000);

    time_point now() const override;

    void set(time_point t);
    void set_unix_nanos(std::int64_t nanos);
    // Either direction: wall clocks can be set back.
    void advance(std::chrono::nanoseconds by);

private:
    std::atomic<std::int64_t> nanos_;
};

}  // namespace marlin::runtime
