#include "core/runtime/monotonic_clock.hpp"

namespace marlin::runtime {

MonotonicClock::time_point deadline_after(MonotonicClock::time_point now, MonotonicClock::duration delay) noexcept {
    if (delay <= MonotonicClock::duration::zero()) return now;
    if (delay > MonotonicClock::time_point::max() - now) return MonotonicClock::time_point::max();
    return now + delay;
}

MonotonicClock::time_point RealMonotonicClock::now() const { return std::chrono::steady_clock::now(); }

Registration RealMonotonicClock::on_jump(std::function<void()>) const { return Registration{}; }

void RealMonotonicClock::block_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                     time_point deadline) const {
    cv.wait_until(lock, deadline);
}

const MonotonicClock& real_monotonic_clock() noexcept {
    // Deliberately never destroyed: pool workers may still time out their
    // idle waits on it while static objects are being destroyed.
    static const RealMonotonicClock* const kClock = new RealMonotonicClock;
    return *kClock;
}

}  // namespace marlin::runtime
