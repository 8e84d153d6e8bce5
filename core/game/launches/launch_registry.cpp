/*
 * Keeps one record per launch key in a state that registry copies and slots share. begin makes the
 * record pending and hands out a LaunchSlot; settle, or the slot's release when the attempt is
 * abandoned, ends that; snapshot prunes old records and lists the rest. begin, set_state, settle
 * and release raise one common revision, which is how a poller such as ClientEndWatch notices a
 * change. The revision given out by begin also serves as the attempt's sequence.
 */
#include "core/game/launches/launch_registry.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace marlin::launches {

namespace {

using Duration = runtime::MonotonicClock::duration;

// `to - from`, or zero when `from` lies after `to`.
Duration elapsed_between(LaunchRegistry::time_point from, LaunchRegistry::time_point to) noexcept {
    // An attempt can begin after `to` was read, since snapshot reads the clock before it takes the
    // lock. Counting that as zero keeps the wait shown from exceeding the full cool-down.
    return to > from ? to - from : Duration::zero();
}

}  // namespace

// The mutex guards revision and records. The clock is read without it.
struct LaunchRegistry::Shared {
    struct LaunchRecord {
        std::string state;
        time_point started{};
        std::optional<ErrorRecord> error;
        // The revision at begin. It stays the same while the attempt changes state, so release can
        // tell its own attempt from another with the same key.
        std::uint64_t sequence = 0;
        bool pending = false;
    };

    explicit Shared(const runtime::MonotonicClock& c) : clock(c) {}

    const runtime::MonotonicClock& clock;
    std::mutex mutex;
    std::uint64_t revision = 0;
    // std::less<> compares through char_traits, which orders bytes as
    // unsigned values: key order is byte order.
    std::map<std::string, LaunchRecord, std::less<>> records;

    // Both with the mutex held.
    void prune_settled(time_point now) {
        // Age is counted from the begin, not from the settle: a settled record that began at 10 s
        // is kept at 69 s and dropped at 70 s. A pending one stays at any age, because its slot
        // has yet to close it.
        std::erase_if(records, [&](const auto& entry) {
            const LaunchRecord& record = entry.second;
            return !record.pending && elapsed_between(record.started, now) >= kSettledRecordLifetime;
        });
    }

    std::vector<models::LaunchAttempt> to_attempts(time_point now) const {
        std::vector<models::LaunchAttempt> attempts;
        attempts.reserve(records.size());
        for (const auto& [key, record] : records) {
            const Duration elapsed = elapsed_between(record.started, now);
            std::uint64_t retry_after_ms = 0;
            // This tells of the time only. A pending attempt older than 2 s shows 0 here, yet
            // begin still refuses its key; the pending flag carries that.
            if (elapsed < kLaunchCooldown) {
                // Truncated: 1.4996 s left reads 1499.
                retry_after_ms = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kLaunchCooldown - elapsed).count());
            }
            attempts.push_back({key, record.pending, record.state, retry_after_ms, record.error});
        }
        return attempts;
    }
};

LaunchRegistry::LaunchRegistry(const runtime::MonotonicClock& clock) : shared_(std::make_shared<Shared>(clock)) {}

Result<LaunchSlot> LaunchRegistry::begin(std::string_view key, time_point now) {
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(shared_->mutex);
        const auto found = shared_->records.find(key);
        if (found != shared_->records.end()) {
            const Shared::LaunchRecord& record = found->second;
            // An attempt that began at 10.0 s and has settled blocks its key at 11.9 s and no
            // longer at 12.0 s.
            if (record.pending || elapsed_between(record.started, now) < kLaunchCooldown) {
                return models::fail(Code::GAME_LAUNCH_COOLDOWN);
            }
        }
        // Raised under the lock, so no two attempts share a sequence. The first one gets 1.
        sequence = ++shared_->revision;
        // A whole new record, so the error of the key's previous attempt is gone from here on.
        Shared::LaunchRecord record{std::string(kStatePreparing), now, std::nullopt, sequence, true};
        if (found != shared_->records.end()) {
            found->second = std::move(record);
        } else {
            shared_->records.emplace(std::string(key), std::move(record));
        }
    }
    return LaunchSlot(std::string(key), now, shared_, sequence);
}

// Changes the text alone: pending, the begin time and the error stay, so neither the cool-down nor
// the later settle is affected. The text is not checked against the known states.
void LaunchRegistry::set_state(std::string_view key, std::string_view state) {
    std::lock_guard lock(shared_->mutex);
    const auto found = shared_->records.find(key);
    if (found == shared_->records.end()) return;
    found->second.state = std::string(state);
    ++shared_->revision;
}

models::LaunchStatus LaunchRegistry::snapshot() const {
    const time_point now = shared_->clock.now();
    std::lock_guard lock(shared_->mutex);
    // Pruning does not raise the revision, so a record that merely grows old does not look like a
    // new event to those who compare revisions.
    shared_->prune_settled(now);
    return {shared_->revision, shared_->to_attempts(now)};
}

LaunchSlot::LaunchSlot(std::string key, time_point started, std::shared_ptr<LaunchRegistry::Shared> registry,
                       std::uint64_t sequence) noexcept
    : key_(std::move(key)), started_(started), registry_(std::move(registry)), sequence_(sequence) {}

// The source is disarmed, so its destructor leaves the record alone and exactly one slot stays
// responsible for the attempt.
LaunchSlot::LaunchSlot(LaunchSlot&& other) noexcept
    : key_(std::move(other.key_)),
      started_(other.started_),
      registry_(std::move(other.registry_)),
      sequence_(other.sequence_),
      disarmed_(std::exchange(other.disarmed_, true)) {}

LaunchSlot& LaunchSlot::operator=(LaunchSlot&& other) noexcept {
    if (this != &other) {
        // The attempt held so far is released first, while key_ and sequence_ still name it;
        // overwriting them before that would leave its record pending and its key refused.
        release();
        key_ = std::move(other.key_);
        started_ = other.started_;
        registry_ = std::move(other.registry_);
        sequence_ = other.sequence_;
        disarmed_ = std::exchange(other.disarmed_, true);
    }
    return *this;
}

LaunchSlot::~LaunchSlot() { release(); }

void LaunchSlot::release() noexcept {
    // Makes a second call harmless, and covers the destructor of a slot that was settled or moved
    // from.
    if (disarmed_ || !registry_) return;
    disarmed_ = true;
    std::lock_guard lock(registry_->mutex);
    const auto found = registry_->records.find(key_);
    // Only the record made by this slot's own begin is touched; one with another sequence belongs
    // to a different attempt.
    if (found == registry_->records.end() || found->second.sequence != sequence_) return;
    found->second.pending = false;
    found->second.state = std::string(kStateIdle);
    ++registry_->revision;
}

void settle(LaunchSlot& slot, const std::optional<ErrorRecord>& error) noexcept {
    if (slot.disarmed_ || !slot.registry_) return;
    {
        std::lock_guard lock(slot.registry_->mutex);
        // Always there: a pending record is never removed or replaced.
        const auto found = slot.registry_->records.find(slot.key_);
        if (found != slot.registry_->records.end()) {
            auto& record = found->second;
            record.pending = false;
            record.state = std::string(error ? kStateIdle : kStateStarted);
            record.error = error;
            ++slot.registry_->revision;
        }
    }
    // Without this the slot's destructor would run release and turn a "started" record back to
    // "idle".
    slot.disarmed_ = true;
}

}  // namespace marlin::launches
