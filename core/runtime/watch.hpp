// A single value with a version that rises with every send, for one-way
// signals (a pause flag, the wanted presence). Receivers wake on every send,
// also when the value did not change; a send made while a receiver was not
// waiting is not lost, because the receiver compares versions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/wait.hpp"

namespace marlin::runtime {

enum class WatchStatus {
    changed,  // a version newer than the last one seen is there
    closed,   // the Watch (sending side) is gone and every version was seen
    cancelled,
    timed_out,
};

namespace detail {

template <class T>
struct WatchState {
    template <class... Args>
    explicit WatchState(Args&&... args) : value(std::forward<Args>(args)...) {}

    mutable std::mutex mutex;
    std::condition_variable changed;
    T value;
    std::uint64_t version = 0;
    bool closed = false;
};

}  // namespace detail

template <class T>
class WatchReceiver {
public:
    // The value now, without marking it seen.
    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // The value now, marking its version seen.
    T get_and_mark_seen() {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }

    bool has_changed() const {
        std::lock_guard lock(state_->mutex);
        return state_->version > seen_;
    }

    // Returns `changed` once the version is above the one seen last, and
    // marks the new one seen.
    WatchStatus wait_changed(const CancelToken& cancel = CancelToken::none()) {
        std::unique_lock lock(state_->mutex);
        return finish(wait(lock, state_->changed, cancel, [&] { return settled(); }));
    }

    WatchStatus wait_for_change(MonotonicClock::duration timeout, const MonotonicClock& clock = real_monotonic_clock(),
                                const CancelToken& cancel = CancelToken::none()) {
        std::unique_lock lock(state_->mutex);
        return finish(wait_for(lock, state_->changed, clock, timeout, cancel, [&] { return settled(); }));
    }

    WatchStatus wait_until_change(MonotonicClock::time_point deadline,
                                  const MonotonicClock& clock = real_monotonic_clock(),
                                  const CancelToken& cancel = CancelToken::none()) {
        std::unique_lock lock(state_->mutex);
        return finish(wait_until(lock, state_->changed, clock, deadline, cancel, [&] { return settled(); }));
    }

private:
    template <class>
    friend class Watch;
    WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
        : state_(std::move(state)), seen_(seen) {}

    bool settled() const { return state_->version > seen_ || state_->closed; }

    // Called with the state's mutex held.
    WatchStatus finish(WaitStatus status) {
        if (status == WaitStatus::cancelled) return WatchStatus::cancelled;
        if (status == WaitStatus::timed_out) return WatchStatus::timed_out;
        if (state_->version > seen_) {
            seen_ = state_->version;
            return WatchStatus::changed;
        }
        return WatchStatus::closed;
    }

    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_;
};

// The sending side, which owns the value; receivers see `closed` once it is
// destroyed. Moving it keeps the receivers attached.
template <class T>
class Watch {
public:
    template <class... Args>
        requires std::is_constructible_v<T, Args...>
    explicit Watch(Args&&... args) : state_(std::make_shared<detail::WatchState<T>>(std::forward<Args>(args)...)) {}

    Watch(Watch&&) noexcept = default;
    Watch& operator=(Watch&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { close(); }

    // Replaces the value, raises the version and wakes every waiting
    // receiver. Nobody listening is not an error.
    void send(T value) {
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            ++state_->version;
        }
        state_->changed.notify_all();
    }

    // Calls `modify` on the value under the lock; only when it returns true
    // is the version raised and are the receivers woken, so that comparing
    // and storing are one step for concurrent senders. Returns what
    // `modify` returned.
    template <class F>
    bool send_if_modified(F&& modify) {
        {
            std::lock_guard lock(state_->mutex);
            if (!std::forward<F>(modify)(state_->value)) return false;
            ++state_->version;
        }
        state_->changed.notify_all();
        return true;
    }

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    std::uint64_t version() const {
        std::lock_guard lock(state_->mutex);
        return state_->version;
    }

    // A receiver that has seen the current version: it wakes on the next
    // send.
    WatchReceiver<T> subscribe() const {
        std::lock_guard lock(state_->mutex);
        return WatchReceiver<T>(state_, state_->version);
    }

private:
    void close() noexcept {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace marlin::runtime
