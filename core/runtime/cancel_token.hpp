// Cooperative cancellation shared by every copy of a token.
#pragma once

#include <functional>
#include <memory>

#include "core/runtime/registration.hpp"

namespace marlin::runtime {

class CancelToken {
public:
    // A fresh token that nothing has cancelled yet.
    CancelToken();

    // A token that is never cancelled (cancel() does nothing), for callers
    // that have nothing to abort; it costs no allocation.
    static CancelToken none() noexcept;

    // Cancels this token, every copy of it and every child. Callbacks
    // registered with on_cancel run on the calling thread before this
    // returns. Later calls do nothing.
    void cancel() noexcept;

    bool is_cancelled() const noexcept;
    bool can_be_cancelled() const noexcept { return state_ != nullptr; }

    // A new token that is cancelled when this one is (but not the other way
    // round), e.g. one job's flag under the process-wide one. The child's
    // link to its parent goes away with the child's last copy.
    CancelToken child() const;

    // Runs `callback` once when the token is cancelled: on the cancelling
    // thread, or at once on this thread when the token is already cancelled.
    // Dropping the registration before that unregisters it; dropping it while
    // the callback runs on another thread waits for the callback to end, so
    // the callback must not wait for whoever drops the registration.
    Registration on_cancel(std::function<void()> callback) const;

private:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state) noexcept;

    std::shared_ptr<State> state_;
};

}  // namespace marlin::runtime
