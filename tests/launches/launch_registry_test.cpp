/*
 * Exercises the registry that allows one launch attempt per key at a time. A begin hands out a
 * slot, the slot is settled or dropped, and snapshots show the state, the remaining cool-down and
 * a revision that rises with each change of state. Begin takes its time as an argument while
 * snapshots read the shared fake clock, so the tests set the two separately. The cool-down and the
 * expiry of records both count from the begin, not from the settle.
 */
#include "core/game/launches/launch_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/game/launches/play_progress.hpp"
#include "core/runtime/fake_clock.hpp"

namespace marlin::launches {
namespace {

using namespace std::chrono_literals;
using models::LaunchAttempt;
using models::LaunchStatus;

class LaunchRegistryTest : public ::testing::Test {
protected:
    runtime::FakeMonotonicClock clock;
    LaunchRegistry registry{clock};
    // Initialised from clock, so it must stay declared after it.
    const LaunchRegistry::time_point t0 = clock.now();

    LaunchSlot begin_ok(std::string_view key, LaunchRegistry::time_point at) {
        auto slot = registry.begin(key, at);
        EXPECT_TRUE(slot.has_value()) << key;
        return std::move(*slot);
    }

    // The snapshot as seen `after` the first begin.
    LaunchStatus snapshot_at(std::chrono::nanoseconds after) {
        // The time counts from t0 and not from the previous call: asking for 1 s and then for 3 s
        // moves the clock by 2 s.
        clock.advance_to(t0 + after);
        return registry.snapshot();
    }
};

ErrorRecord error(std::string_view code) { return ErrorRecord::from_code(code); }

TEST_F(LaunchRegistryTest, AFreshRegistryIsEmptyAtRevisionZero) {
    EXPECT_EQ(registry.snapshot(), (LaunchStatus{0, {}}));
}

TEST_F(LaunchRegistryTest, CoolDownLastsTwoSecondsFromTheBeginAfterSettling) {
    struct Case {
        std::chrono::nanoseconds after;
        bool allowed;
    };
    // The limit is exact to the nanosecond: 1999999999 ns is still refused, 2000 ms is allowed.
    const Case cases[] = {{0ns, false}, {1999ms, false}, {1999999999ns, false}, {2000ms, true}, {5s, true}};
    for (const Case& c : cases) {
        LaunchRegistry fresh(clock);
        auto first = fresh.begin("acct", t0);
        ASSERT_TRUE(first.has_value());
        // Settled at once, so a refusal below comes from the cool-down and not from a pending
        // attempt. The begin made revision 1 and this makes 2, where a refusal leaves it.
        settle(*first, Result<void>{});
        auto again = fresh.begin("acct", t0 + c.after);
        EXPECT_EQ(again.has_value(), c.allowed) << c.after.count();
        if (!again) {
            EXPECT_EQ(again.error(), error("GAME_LAUNCH_COOLDOWN"));
            // A refusal changes nothing.
            EXPECT_EQ(fresh.snapshot().revision, 2u);
        }
    }
}

TEST_F(LaunchRegistryTest, APendingAttemptRefusesTheSameKeyAtAnyAge) {
    // The slot has to stay alive in a variable, since dropping it would end the pending state.
    LaunchSlot slot = begin_ok("acct", t0);
    // Far beyond the cool-down, and still refused with the same code, because the first attempt
    // has not settled.
    auto again = registry.begin("acct", t0 + 30s);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), error("GAME_LAUNCH_COOLDOWN"));
    // Other keys are not held up.
    EXPECT_TRUE(registry.begin("other", t0).has_value());
}

TEST_F(LaunchRegistryTest, ABeginTimeAfterNowSaturatesTheElapsedTime) {
    // The begin lies 10 s ahead of the clock, so the elapsed time would be negative. It counts as
    // zero: the key is refused and the wait is the full 2000 ms, not 12000.
    LaunchSlot slot = begin_ok("acct", t0 + 10s);
    settle(slot, Result<void>{});
    EXPECT_FALSE(registry.begin("acct", t0).has_value());
    const LaunchStatus status = snapshot_at(0s);
    ASSERT_EQ(status.attempts.size(), 1u);
    EXPECT_EQ(status.attempts[0].retryAfterMs, 2000u);
}

TEST_F(LaunchRegistryTest, StatesThroughOneSuccessfulAttempt) {
    LaunchSlot slot = begin_ok("acct", t0);
    EXPECT_EQ(slot.key(), "acct");
    EXPECT_EQ(slot.started(), t0);
    EXPECT_EQ(slot.sequence(), 1u);
    EXPECT_FALSE(slot.disarmed());
    EXPECT_EQ(snapshot_at(0s), (LaunchStatus{1, {{"acct", true, "preparing", 2000, std::nullopt}}}));

    registry.set_state("acct", kStateLaunching);
    // One second after the begin, 1000 of the 2000 ms are left. The change of state raised the
    // revision from 1 to 2.
    EXPECT_EQ(snapshot_at(1s), (LaunchStatus{2, {{"acct", true, "launching", 1000, std::nullopt}}}));

    // A result with a value gives the phase started, and settling disarms the slot. From then on
    // neither a second settle nor a release reaches the registry.
    settle(slot, Result<bool>{true});
    EXPECT_TRUE(slot.disarmed());
    EXPECT_EQ(snapshot_at(3s), (LaunchStatus{3, {{"acct", false, "started", 0, std::nullopt}}}));

    // Settling twice, or dropping the settled slot, changes nothing more.
    settle(slot, Result<void>(models::fail(Code::GAME_CONFIG)));
    slot.release();
    EXPECT_EQ(registry.snapshot().revision, 3u);
}

TEST_F(LaunchRegistryTest, AFailedAttemptSettlesIdleWithItsError) {
    {
        LaunchSlot slot = begin_ok("acct", t0);
        settle(slot, Result<bool>(models::fail(Code::GAME_LAUNCH_BUSY)));
    }
    // The slot was dropped after it had settled. Revision 2 and the kept error show that the drop
    // did not write idle over the record a second time.
    EXPECT_EQ(snapshot_at(2s), (LaunchStatus{2, {{"acct", false, "idle", 0, error("GAME_LAUNCH_BUSY")}}}));
}

TEST_F(LaunchRegistryTest, ADroppedSlotFallsBackToIdleAndKeepsTheCoolDown) {
    {
        LaunchSlot slot = begin_ok("acct", t0);
        // Dropping the slot at 500 ms leaves 2000 - 500 = 1500 ms to wait, so giving up an attempt
        // does not shorten the cool-down.
        clock.advance(500ms);
    }
    EXPECT_EQ(registry.snapshot(), (LaunchStatus{2, {{"acct", false, "idle", 1500, std::nullopt}}}));
    EXPECT_FALSE(registry.begin("acct", t0 + 1500ms).has_value());
    LaunchSlot next = begin_ok("acct", t0 + 2s);
    // The sequence is the revision that the begin produced: the first begin made 1, the drop 2,
    // the refused begin none, and this one 3.
    EXPECT_EQ(next.sequence(), 3u);
}

TEST_F(LaunchRegistryTest, AMovedSlotCarriesTheAttempt) {
    LaunchSlot original = begin_ok("acct", t0);
    LaunchSlot moved = std::move(original);
    EXPECT_TRUE(original.disarmed());
    // The moved-from slot no longer owns the attempt, so releasing it must leave the attempt
    // pending.
    original.release();
    EXPECT_TRUE(registry.snapshot().attempts[0].pending);

    // Assigning over an armed slot releases that one's attempt first.
    LaunchSlot other = begin_ok("other", t0);
    other = std::move(moved);
    const LaunchStatus status = registry.snapshot();
    ASSERT_EQ(status.attempts.size(), 2u);
    EXPECT_TRUE(status.attempts[0].pending);
    EXPECT_EQ(status.attempts[1].gameAccountId, "other");
    EXPECT_FALSE(status.attempts[1].pending);
    // The variable now holds the attempt of acct, so it is that record which turns to started.
    settle(other, Result<void>{});
    EXPECT_EQ(registry.snapshot().attempts[0].phase, "started");
}

TEST_F(LaunchRegistryTest, SetStateWithoutARecordChangesNothing) {
    // No record is created for an unknown key, and the revision stays at zero.
    registry.set_state("nobody", kStateLaunching);
    EXPECT_EQ(registry.snapshot(), (LaunchStatus{0, {}}));
}

TEST_F(LaunchRegistryTest, RetryAfterIsTheWholeMillisecondsLeftOfTheCoolDown) {
    LaunchSlot slot = begin_ok("acct", t0);
    struct Case {
        std::chrono::nanoseconds after;
        std::uint64_t retry;
    };
    // Fractions are cut off, not rounded: after 500.4 ms there are 1499.6 ms left, shown as 1499.
    // After 1999.9 ms the value is already 0 although the two seconds are not quite over.
    const Case cases[] = {{0ns, 2000}, {500400us, 1499}, {1s, 1000}, {1999ms, 1}, {1999900us, 0}, {2s, 0}, {2500ms, 0}};
    for (const Case& c : cases) {
        const LaunchStatus status = snapshot_at(c.after);
        ASSERT_EQ(status.attempts.size(), 1u);
        // Pending or not, the same computation.
        EXPECT_TRUE(status.attempts[0].pending);
        EXPECT_EQ(status.attempts[0].retryAfterMs, c.retry) << c.after.count();
    }
}

TEST_F(LaunchRegistryTest, SettledRecordsExpireSixtySecondsAfterTheirBegin) {
    // Begun at t0 and settled at 2 s. It disappears at 60 s and not at 62 s, which shows that its
    // age counts from the begin.
    LaunchSlot settled = begin_ok("settled", t0);
    clock.advance(2s);
    settle(settled, Result<void>{});
    LaunchSlot pending = begin_ok("pending", t0);

    const LaunchStatus kept = snapshot_at(59999ms);
    ASSERT_EQ(kept.attempts.size(), 2u);
    // Second in the list because the attempts are sorted by key, and pending comes before settled.
    EXPECT_EQ(kept.attempts[1].gameAccountId, "settled");

    const LaunchStatus dropped = snapshot_at(60s);
    ASSERT_EQ(dropped.attempts.size(), 1u);
    EXPECT_EQ(dropped.attempts[0].gameAccountId, "pending");
    // Removal is not a change that raises the revision.
    EXPECT_EQ(dropped.revision, kept.revision);

    // A pending attempt does not expire even after an hour, since its slot may still settle it.
    EXPECT_EQ(snapshot_at(1h).attempts.size(), 1u);
}

TEST_F(LaunchRegistryTest, AttemptsAreInByteOrderOfTheirKeys) {
    std::vector<LaunchSlot> slots;
    // The two-byte key is a letter beyond ASCII. Its bytes must compare as unsigned to come last;
    // as signed values they would sort before the digits.
    for (const std::string_view key : {"b", "\xC3\xA9", "B", "a", "00000000-0000-0000-0000-000000000001"}) {
        slots.push_back(begin_ok(key, t0));
    }
    std::vector<std::string> keys;
    for (const LaunchAttempt& attempt : registry.snapshot().attempts) keys.push_back(attempt.gameAccountId);
    EXPECT_EQ(keys, (std::vector<std::string>{"00000000-0000-0000-0000-000000000001", "B", "a", "b", "\xC3\xA9"}));
}

TEST_F(LaunchRegistryTest, ConcurrentBeginsOfOneKeyLetExactlyOneThrough) {
    std::atomic<int> accepted = 0;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own element and needs no lock
    // for it.
    std::vector<std::optional<LaunchSlot>> slots(8);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        threads.emplace_back([&, i] {
            auto slot = registry.begin("acct", t0);
            if (slot) {
                ++accepted;
                // The slot is kept beyond the end of its thread. Dropping it there would release
                // the attempt and raise the revision to 2.
                slots[i].emplace(std::move(*slot));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(registry.snapshot().revision, 1u);
}

TEST_F(LaunchRegistryTest, CopiesShareOneRegistryAndSlotsKeepItAlive) {
    // Declared outside the block, so it outlives both registry handles.
    std::optional<LaunchSlot> slot;
    {
        auto shared = std::make_unique<LaunchRegistry>(clock);
        LaunchRegistry copy = *shared;
        slot.emplace(std::move(*shared->begin("acct", t0)));
        // At 5 s the cool-down is over, so this refusal shows that the copy sees the attempt
        // pending in the other handle.
        EXPECT_FALSE(copy.begin("acct", t0 + 5s).has_value());
        EXPECT_EQ(copy.snapshot().revision, 1u);
    }
    // Every handle is gone; dropping the slot must still be safe.
    slot.reset();
}

class RecordingProgress final : public PlayProgress {
public:
    void emit_play_progress(std::string_view phase) noexcept override { phases.emplace_back(phase); }
    std::vector<std::string> phases;
};

TEST_F(LaunchRegistryTest, MarkLaunchingSetsTheStateThenEmits) {
    LaunchSlot slot = begin_ok("acct", t0);
    RecordingProgress progress;
    mark_launching(registry, "acct", progress);
    EXPECT_EQ(progress.phases, std::vector<std::string>{"launching"});
    EXPECT_EQ(registry.snapshot().attempts[0].phase, "launching");
    // One revision for the begin and one for the change to launching.
    EXPECT_EQ(registry.snapshot().revision, 2u);
}

}  // namespace
}  // namespace marlin::launches
