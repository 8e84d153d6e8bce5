// One value from one sender to one receiver. The receiver learns when the
// sender went away without sending, and the sender when nobody will receive.
#pragma once

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/wait.hpp"

namespace marlin::runtime {

enum class RecvError {
    empty,           // try_recv only: nothing sent yet
    sender_dropped,  // the sender went away without sending (or the value was already taken)
    cancelled,
    timed_out,
};

namespace detail {

template <class T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace detail

template <class T>
class OneshotSender {
public:
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;
    ~OneshotSender() { drop(); }

    // Delivers the value; false when the receiver is gone or a value was
    // already sent. The sender is spent either way.
    bool send(T value) {
        if (!state_) return false;
        bool delivered = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_gone) {
                state_->value.emplace(std::move(value));
                delivered = true;
            }
            state_->sender_gone = true;
        }
        state_->arrived.notify_all();
        state_.reset();
        return delivered;
    }

    // Whether the receiver is gone (a send would be pointless).
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    template <class>
    friend struct Oneshot;
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

    void drop() noexcept {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_->arrived.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotReceiver(const OneshotReceiver&) = delete;
    OneshotReceiver& operator=(const OneshotReceiver&) = delete;
    ~OneshotReceiver() { drop(); }

    // Waits for the value.
    std::expected<T, RecvError> recv(const CancelToken& cancel = CancelToken::none()) {
        std::unique_lock lock(state_->mutex);
        return take(wait(lock, state_->arrived, cancel, [&] { return settled(); }));
    }

    std::expected<T, RecvError> recv_for(MonotonicClock::duration timeout,
                                         const MonotonicClock& clock = real_monotonic_clock(),
                                         const CancelToken& cancel = CancelToken::none()) {
        std::unique_lock lock(state_->mutex);
        return take(wait_for(lock, state_->arrived, clock, timeout, cancel, [&] { return settled(); }));
    }

    // The value if it is there; `empty` while the sender may still send.
    std::expected<T, RecvError> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (!settled()) return std::unexpected(RecvError::empty);
        return take(WaitStatus::ready);
    }

private:
    template <class>
    friend struct Oneshot;
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

    bool settled() const { return state_->value.has_value() || state_->sender_gone; }

    // Called with the state's mutex held.
    std::expected<T, RecvError> take(WaitStatus status) {
        if (status == WaitStatus::cancelled) return std::unexpected(RecvError::cancelled);
        if (status == WaitStatus::timed_out) return std::unexpected(RecvError::timed_out);
        if (!state_->value) return std::unexpected(RecvError::sender_dropped);
        std::expected<T, RecvError> out(std::in_place, std::move(*state_->value));
        state_->value.reset();
        return out;
    }

    void drop() noexcept {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            state_->value.reset();
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
struct Oneshot {
    using Sender = OneshotSender<T>;
    using Receiver = OneshotReceiver<T>;

    static std::pair<Sender, Receiver> channel() {
        auto state = std::make_shared<detail::OneshotState<T>>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace marlin::runtime
