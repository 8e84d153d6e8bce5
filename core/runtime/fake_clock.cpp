#include "core/runtime/fake_clock.hpp"

#include <map>
#include <utility>

namespace marlin::runtime {

// Lock order: `mutex` (the list of wake callbacks) before any waiter's own
// mutex, which the wake callbacks take. Waiters register and unregister
// without holding their own mutex (wait.hpp makes sure of it), so the two
// orders never meet.
struct FakeMonotonicClock::State {
    // The time is read without a lock: waiters read it while holding their
    // own mutex.
    std::atomic<MonotonicClock::duration::rep> ticks;

    mutable std::mutex mutex;
    mutable std::condition_variable waiters_changed;
    std::map<std::uint64_t, std::function<void()>> wakers;
    std::uint64_t next_id = 0;

    explicit State(MonotonicClock::duration::rep start) : ticks(start) {}

    void wake_all() {
        std::lock_guard lock(mutex);
        for (auto& [id, wake] : wakers) wake();
    }
};

// Keeps one wake callback registered; its destruction unregisters it.
class FakeMonotonicClock::Subscription {
public:
    Subscription(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() {
        {
            std::lock_guard lock(state_->mutex);
            state_->wakers.erase(id_);
        }
        state_->waiters_changed.notify_all();
    }

private:
    std::shared_ptr<State> state_;
    std::uint64_t id_;
};

FakeMonotonicClock::FakeMonotonicClock(time_point start)
    : state_(std::make_shared<State>(start.time_since_epoch().count())) {}

FakeMonotonicClock::~FakeMonotonicClock() = default;

MonotonicClock::time_point FakeMonotonicClock::now() const { return time_point(duration(state_->ticks.load())); }

void FakeMonotonicClock::advance(duration by) {
    if (by <= duration::zero()) return;
    state_->ticks.fetch_add(by.count());
    state_->wake_all();
}

void FakeMonotonicClock::advance_to(time_point t) {
    auto current = state_->ticks.load();
    const auto target = t.time_since_epoch().count();
    while (current < target && !state_->ticks.compare_exchange_weak(current, target)) {
    }
    state_->wake_all();
}

std::size_t FakeMonotonicClock::waiters() const {
    std::lock_guard lock(state_->mutex);
    return state_->wakers.size();
}

void FakeMonotonicClock::wait_for_waiters(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    state_->waiters_changed.wait(lock, [&] { return state_->wakers.size() >= count; });
}

Registration FakeMonotonicClock::on_jump(std::function<void()> wake) const {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->next_id++;
        state_->wakers.emplace(id, std::move(wake));
    }
    state_->waiters_changed.notify_all();
    return Registration(std::make_shared<Subscription>(state_, id));
}

void FakeMonotonicClock::block_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                     time_point) const {
    // Time moves only through advance(), which wakes us through on_jump.
    cv.wait(lock);
}

FakeWallClock::FakeWallClock(std::int64_t unix_nanos) : nanos_(unix_nanos) {}

WallClock::time_point FakeWallClock::now() const { return from_unix_nanos(nanos_.load()); }

void FakeWallClock::set(time_point t) { nanos_.store(to_unix_nanos(t)); }

void FakeWallClock::set_unix_nanos(std::int64_t nanos) { nanos_.store(nanos); }

void FakeWallClock::advance(std::chrono::nanoseconds by) { nanos_.fetch_add(by.count()); }

}  // namespace marlin::runtime
