// Handle of a callback registered with a cancel token or a clock. Dropping it
// removes the callback; once the handle is gone the callback is not running
// and will not run again.
#pragma once

#include <memory>
#include <utility>

namespace marlin::runtime {

class Registration {
public:
    Registration() noexcept = default;
    // `handle` owns whatever keeps the callback registered; its deleter
    // unregisters.
    explicit Registration(std::shared_ptr<void> handle) noexcept : handle_(std::move(handle)) {}

    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() = default;

    void reset() noexcept { handle_.reset(); }
    bool active() const noexcept { return handle_ != nullptr; }

private:
    std::shared_ptr<void> handle_;
};

}  // namespace marlin::runtime
