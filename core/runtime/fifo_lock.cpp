#include "core/runtime/fifo_lock.hpp"

#include "core/runtime/wait.hpp"

namespace marlin::runtime {

bool FifoLock::lock(const CancelToken& cancel) {
    std::unique_lock lock(mutex_);
    // Ownership is always handed over directly, so a free lock has nobody
    // queued for it.
    if (!held_) {
        held_ = true;
        return true;
    }
    if (cancel.is_cancelled()) return false;
    Waiter self;
    const auto place = queue_.insert(queue_.end(), &self);
    wait(lock, self.cv, cancel, [&] { return self.granted; });
    if (self.granted) return true;  // the turn came with the cancellation: take it
    queue_.erase(place);
    return false;
}

bool FifoLock::try_lock() {
    std::lock_guard lock(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
}

void FifoLock::unlock() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        held_ = false;
        return;
    }
    Waiter* next = queue_.front();
    queue_.pop_front();
    next->granted = true;
    // Notified under the mutex: once it is released the waiter may return
    // and its condition variable be gone.
    next->cv.notify_one();
}

bool FifoLock::is_locked() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t FifoLock::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace marlin::runtime
