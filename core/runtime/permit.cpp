/*
 * The permit is a shared atomic flag: try_acquire flips it from false to true, and the guard it
 * returns stores false again on release.
 */
#include "core/runtime/permit.hpp"

#include <utility>

namespace marlin::runtime {

PermitGuard::PermitGuard(std::shared_ptr<std::atomic<bool>> taken) noexcept : taken_(std::move(taken)) {}

PermitGuard& PermitGuard::operator=(PermitGuard&& other) noexcept {
    if (this != &other) {
        release();
        taken_ = std::move(other.taken_);
    }
    return *this;
}

PermitGuard::~PermitGuard() { release(); }

void PermitGuard::release() noexcept {
    // Emptying taken_ first makes a repeated release do nothing; otherwise it could free a permit
    // that someone else has taken since.
    if (auto taken = std::exchange(taken_, nullptr)) taken->store(false, std::memory_order_release);
}

Permit::Permit() : taken_(std::make_shared<std::atomic<bool>>(false)) {}

std::optional<PermitGuard> Permit::try_acquire() {
    if (!taken_) return std::nullopt;
    bool expected = false;
    // Acquire pairs with the release store above, so a new holder sees the previous holder's
    // writes.
    if (!taken_->compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed)) {
        return std::nullopt;
    }
    return PermitGuard(taken_);
}

bool Permit::is_available() const noexcept { return taken_ && !taken_->load(std::memory_order_acquire); }

}  // namespace marlin::runtime
