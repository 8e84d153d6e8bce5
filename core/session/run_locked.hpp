// How the session runs an operation under its lock (internal to the
// session's sources).
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"
#include "core/runtime/wait.hpp"
#include "core/session/log_domain.hpp"
#include "core/session/session_manager.hpp"

namespace marlin::session {

// Counts one operation that may outlive its caller's wait; the manager's
// destructor waits until none is left.
class SessionManager::InFlight {
public:
    explicit InFlight(SessionManager& owner) : owner_(&owner) {
        std::lock_guard lock(owner_->in_flight_mutex_);
        ++owner_->in_flight_;
    }
    InFlight(InFlight&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    InFlight& operator=(InFlight&&) = delete;
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight() {
        if (owner_ == nullptr) return;
        std::lock_guard lock(owner_->in_flight_mutex_);
        if (--owner_->in_flight_ == 0) owner_->in_flight_done_.notify_all();
    }

private:
    SessionManager* owner_;
};

namespace detail {

// No exception leaves a session operation; whatever state the work reached
// stays consistent because every step replaces whole values.
template <class T, class Work>
Result<T> run_guarded(Work& work, SessionState& state) noexcept {
    try {
        return work(state);
    } catch (...) {
        platform::log::caught(kLogDomain, "run_guarded");
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
}

}  // namespace detail

template <class T, class Work>
Result<T> SessionManager::run_locked(const runtime::CancelToken& cancel, Work work) {
    if (!cancel.can_be_cancelled()) {
        auto guard = state_lock_.lock();
        return detail::run_guarded<T>(work, *guard);
    }
    if (cancel.is_cancelled()) return models::Unexpected(abandoned());
    // The task's own token is never cancelled: once it holds the lock the
    // work runs to the end. Only its wait for the lock follows the caller's
    // token.
    try {
        auto task =
            runtime::spawn([this, work = std::move(work), cancel, ticket = InFlight(*this)]() mutable -> Result<T> {
                auto guard = state_lock_.lock(cancel);
                // The lock may be handed over in the same instant as the
                // cancellation; nothing has started yet, so give it back.
                if (!guard || cancel.is_cancelled()) return models::Unexpected(abandoned());
                return detail::run_guarded<T>(work, **guard);
            });
        if (task.wait(cancel) != runtime::WaitStatus::ready) return models::Unexpected(abandoned());
        auto outcome = task.join_result();
        if (!outcome) return models::fail(Code::SERVICE_UNAVAILABLE);
        return std::move(*outcome);
    } catch (...) {
        platform::log::caught(kLogDomain, "run_locked");
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
}

}  // namespace marlin::session
