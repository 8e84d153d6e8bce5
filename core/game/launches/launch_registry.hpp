// The launch attempts of one client edition, by launch key: each attempt's
// state, the 2-second cool-down between two attempts with the same key,
// the fall-back of an abandoned attempt to "idle", and the snapshot the web
// UI polls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/models/progress_records.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::launches {

// The states a record shows as its "phase".
inline constexpr std::string_view kStatePreparing = "preparing";
inline constexpr std::string_view kStateLaunching = "launching";
inline constexpr std::string_view kStateStarted = "started";
inline constexpr std::string_view kStateIdle = "idle";

// A new attempt with a key is refused until this long after the key's
// previous attempt began, and while that attempt is still pending.
inline constexpr std::chrono::seconds kLaunchCooldown{2};
// A settled record is dropped by the first snapshot taken this long or
// longer after its attempt began.
inline constexpr std::chrono::seconds kSettledRecordLifetime{60};

class LaunchSlot;

// A handle: copies share one registry, and every LaunchSlot keeps the
// registry it came from alive. Each operation takes the registry's lock
// once, briefly, and never waits for anything else while holding it, so it
// may be called from any thread, tasks on the runtime included.
class LaunchRegistry {
public:
    using time_point = runtime::MonotonicClock::time_point;

    // Empty, revision 0. `clock` is read by snapshot() and must outlive
    // every copy and every slot.
    explicit LaunchRegistry(const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

    // Starts an attempt for `key` at `now` (the caller's begin time, read
    // from the same clock): a pending record "preparing" replaces any older
    // record of the key, and the revision rises. "GAME_LAUNCH_COOLDOWN",
    // changing nothing, while the key's record is pending or began less
    // than 2 s before `now`.
    Result<LaunchSlot> begin(std::string_view key, time_point now);

    // Replaces the state text of the key's record and raises the revision;
    // a key without a record changes nothing.
    void set_state(std::string_view key, std::string_view state);

    // Drops the settled records that began 60 s or more ago, then lists
    // every remaining record in key order (byte order) with its
    // retryAfterMs: the whole milliseconds left of the cool-down, 0 once it
    // has passed. The revision is the one these attempts belong to.
    models::LaunchStatus snapshot() const;

private:
    friend class LaunchSlot;
    friend void settle(LaunchSlot& slot, const std::optional<ErrorRecord>& error) noexcept;

    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The scope of one attempt, from a successful begin to settle(). Dropping
// an armed slot (its task was abandoned) releases the record: when the
// key's record is still this attempt's it stops pending and turns "idle",
// keeping its error; a newer attempt's record is left alone.
class LaunchSlot {
public:
    using time_point = LaunchRegistry::time_point;

    LaunchSlot(LaunchSlot&& other) noexcept;
    LaunchSlot& operator=(LaunchSlot&& other) noexcept;
    LaunchSlot(const LaunchSlot&) = delete;
    LaunchSlot& operator=(const LaunchSlot&) = delete;
    ~LaunchSlot();

    const std::string& key() const noexcept { return key_; }
    time_point started() const noexcept { return started_; }
    // The revision that this attempt's begin produced.
    std::uint64_t sequence() const noexcept { return sequence_; }
    // True once settled or released (and for a moved-from slot).
    bool disarmed() const noexcept { return disarmed_; }

    // What dropping the slot does, now; afterwards the slot is disarmed.
    void release() noexcept;

private:
    friend class LaunchRegistry;
    friend void settle(LaunchSlot& slot, const std::optional<ErrorRecord>& error) noexcept;

    LaunchSlot(std::string key, time_point started, std::shared_ptr<LaunchRegistry::Shared> registry,
               std::uint64_t sequence) noexcept;

    std::string key_;
    time_point started_{};
    std::shared_ptr<LaunchRegistry::Shared> registry_;
    std::uint64_t sequence_ = 0;
    bool disarmed_ = false;
};

// Closes the attempt: the record stops pending and becomes "started" with
// no error (`error` none) or "idle" with the error; its begin time and
// sequence stay; the revision rises and the slot is disarmed. A disarmed
// slot does nothing. The caller emits the phase "settled" afterwards.
void settle(LaunchSlot& slot, const std::optional<ErrorRecord>& error) noexcept;

// The same with the attempt's result: its error, or none on success.
template <class T>
void settle(LaunchSlot& slot, const Result<T>& result) noexcept {
    settle(slot, result.has_value() ? std::nullopt : std::optional<ErrorRecord>(result.error()));
}

}  // namespace marlin::launches
