// The lock under AsyncMutex: strictly first come, first served, not tied to
// a thread (it may be released on another thread than the one that took it)
// and fine to hold across blocking waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

#include "core/runtime/cancel_token.hpp"

namespace marlin::runtime {

class FifoLock {
public:
    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;
    ~FifoLock() = default;

    // Waits for this caller's turn; callers are served in the order they
    // arrived. Returns false when `cancel` was cancelled before the turn came
    // (the caller then leaves the queue and holds nothing).
    bool lock(const CancelToken& cancel = CancelToken::none());

    // Takes the lock only when it is free and nobody is queued for it.
    bool try_lock();

    // Hands the lock straight to the oldest waiter, so nobody can slip in
    // between.
    void unlock();

    bool is_locked() const;
    std::size_t waiting() const;

private:
    struct Waiter {
        std::condition_variable cv;
        bool granted = false;
    };

    mutable std::mutex mutex_;
    bool held_ = false;
    std::list<Waiter*> queue_;
};

}  // namespace marlin::runtime
