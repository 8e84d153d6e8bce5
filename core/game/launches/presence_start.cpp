/*
 * Reduces a list of clients to one start time. The overload with the lock borrows the stored list
 * and passes it to the span overload, which filters it and keeps the minimum.
 */
#include "core/game/launches/presence_start.hpp"

#include <algorithm>

#include "core/game/launches/process_checks.hpp"

namespace marlin::launches {

namespace {
constexpr std::uint64_t kFiletimePerSecond = 10'000'000;
constexpr std::uint64_t kSeconds1601To1970 = 11'644'473'600;
}  // namespace

std::uint64_t filetime_to_unix_seconds(std::uint64_t created_at) noexcept {
    // The division drops the fraction first: 116444736010000000 becomes 11644473601, and the shift
    // leaves 1. A creation time before 1970 wraps to a huge value.
    return created_at / kFiletimePerSecond - kSeconds1601To1970;
}

std::optional<std::uint64_t> earliest_presence_start(std::span<const models::Instance> instances,
                                                     const platform::ProcessTable& processes) {
    std::optional<std::uint64_t> earliest;
    for (const models::Instance& instance : instances) {
        // The flag comes first, so only presence-ready entries cost a process inspection.
        if (!instance.presenceReady || !is_alive(instance, processes)) continue;
        const std::uint64_t seconds = filetime_to_unix_seconds(instance.createdAt);
        earliest = earliest ? std::min(*earliest, seconds) : seconds;
    }
    return earliest;
}

PresenceStart earliest_presence_start(runtime::AsyncMutex<game::Config>& config_lock,
                                      const platform::ProcessTable& processes) {
    auto guard = config_lock.try_lock();
    // The guard lives until the return, so the list stays locked while it is read.
    if (!guard) return PresenceStart::busy();
    const auto earliest = earliest_presence_start((*guard)->instances, processes);
    return earliest ? PresenceStart::at(*earliest) : PresenceStart::none();
}

}  // namespace marlin::launches
