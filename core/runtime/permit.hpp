// A one-permit semaphore that is only ever tried: operations that must not
// queue behind a running one take it or fail at once as busy.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

namespace marlin::runtime {

class PermitGuard {
public:
    PermitGuard() noexcept = default;
    PermitGuard(PermitGuard&& other) noexcept = default;
    PermitGuard& operator=(PermitGuard&& other) noexcept;
    PermitGuard(const PermitGuard&) = delete;
    PermitGuard& operator=(const PermitGuard&) = delete;
    ~PermitGuard();

    // Gives the permit back (from any thread); the guard is empty afterwards.
    void release() noexcept;
    bool holds() const noexcept { return taken_ != nullptr; }
    explicit operator bool() const noexcept { return holds(); }

private:
    friend class Permit;
    explicit PermitGuard(std::shared_ptr<std::atomic<bool>> taken) noexcept;

    std::shared_ptr<std::atomic<bool>> taken_;
};

class Permit {
public:
    Permit();
    // A moved-from permit can no longer be taken. Guards share the permit's
    // state, so a guard may outlive the permit.
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&&) noexcept = default;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

    // Takes the permit if nobody holds it; never waits.
    std::optional<PermitGuard> try_acquire();

    // Whether the permit is free at this instant. It only reads, so it never
    // makes a concurrent try_acquire fail (taking and giving back would).
    bool is_available() const noexcept;

private:
    std::shared_ptr<std::atomic<bool>> taken_;
};

}  // namespace marlin::runtime
