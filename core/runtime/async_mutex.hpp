// A value behind a FIFO lock that may be held across blocking waits (HTTP
// exchanges, credential-store calls), with a movable guard that can be
// released on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/fifo_lock.hpp"

namespace marlin::runtime {

template <class T>
class AsyncMutex;

template <class T>
class AsyncMutexGuard {
public:
    AsyncMutexGuard() noexcept = default;
    AsyncMutexGuard(AsyncMutexGuard&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
    AsyncMutexGuard& operator=(AsyncMutexGuard&& other) noexcept {
        if (this != &other) {
            unlock();
            core_ = std::exchange(other.core_, nullptr);
        }
        return *this;
    }
    AsyncMutexGuard(const AsyncMutexGuard&) = delete;
    AsyncMutexGuard& operator=(const AsyncMutexGuard&) = delete;
    ~AsyncMutexGuard() { unlock(); }

    T& operator*() const noexcept { return core_->value; }
    T* operator->() const noexcept { return &core_->value; }

    bool owns_lock() const noexcept { return core_ != nullptr; }
    explicit operator bool() const noexcept { return owns_lock(); }

    // Releases the lock early; the guard is empty afterwards.
    void unlock() noexcept {
        if (core_ != nullptr) std::exchange(core_, nullptr)->lock.unlock();
    }

private:
    friend class AsyncMutex<T>;
    explicit AsyncMutexGuard(typename AsyncMutex<T>::Core* core) noexcept : core_(core) {}

    typename AsyncMutex<T>::Core* core_ = nullptr;
};

template <class T>
class AsyncMutex {
public:
    using Guard = AsyncMutexGuard<T>;

    template <class... Args>
        requires std::is_constructible_v<T, Args...>
    explicit AsyncMutex(Args&&... args) : core_(std::make_unique<Core>(std::forward<Args>(args)...)) {}

    // Moving is allowed while unlocked only; guards refer to the shared core,
    // not to this object, so a guard stays valid across a move.
    AsyncMutex(AsyncMutex&&) noexcept = default;
    AsyncMutex& operator=(AsyncMutex&&) noexcept = default;

    // Waits in arrival order for the lock.
    Guard lock() {
        core_->lock.lock();
        return Guard(core_.get());
    }

    // The same, giving up (empty result) when `cancel` is cancelled first.
    std::optional<Guard> lock(const CancelToken& cancel) {
        if (!core_->lock.lock(cancel)) return std::nullopt;
        return Guard(core_.get());
    }

    // The lock when it is free and nobody waits for it, else nothing.
    std::optional<Guard> try_lock() {
        if (!core_->lock.try_lock()) return std::nullopt;
        return Guard(core_.get());
    }

    bool is_locked() const { return core_->lock.is_locked(); }
    // Callers queued behind the current holder.
    std::size_t waiting() const { return core_->lock.waiting(); }

private:
    friend class AsyncMutexGuard<T>;
    struct Core {
        template <class... Args>
        explicit Core(Args&&... args) : value(std::forward<Args>(args)...) {}
        FifoLock lock;
        T value;
    };

    std::unique_ptr<Core> core_;
};

}  // namespace marlin::runtime
