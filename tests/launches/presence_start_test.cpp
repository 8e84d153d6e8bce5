/*
 * Checks how a presence start time is picked from client records and a process table. Creation
 * times, counted in 100-nanosecond ticks, become whole Unix seconds, and the earliest one among
 * records that are ready and confirmed running wins. The last test covers the form that takes the
 * locked configuration, which answers with a time, none or busy. A fake process table supplies the
 * creation times, so the expected seconds are exact.
 */
#include "core/game/launches/presence_start.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_process_table.hpp"

namespace marlin::launches {
namespace {

using models::Instance;
using test_support::FakeProcessTable;

// 2024-01-01 00:00:00 UTC as a creation time, and in Unix seconds.
constexpr std::uint64_t kNewYear = 133'485'408'000'000'000ULL;
constexpr std::uint64_t kNewYearUnix = 1'704'067'200;

TEST(PresenceStart, CreationTimeInWholeUnixSeconds) {
    EXPECT_EQ(filetime_to_unix_seconds(kNewYear), kNewYearUnix);
    // One second is 10,000,000 ticks, so one tick less still rounds down to the same second.
    EXPECT_EQ(filetime_to_unix_seconds(kNewYear + 9'999'999), kNewYearUnix);
    EXPECT_EQ(filetime_to_unix_seconds(kNewYear + 10'000'000), kNewYearUnix + 1);
    // This tick count is the Unix epoch counted from 1601, hence zero.
    EXPECT_EQ(filetime_to_unix_seconds(116'444'736'000'000'000ULL), 0u);
}

TEST(PresenceStart, EarliestReadyLiveClient) {
    FakeProcessTable processes;
    processes.set_running(1, kNewYear + 50'000'000);
    processes.set_running(2, kNewYear + 20'000'000);
    processes.set_running(3, kNewYear);
    processes.set_access_denied(4);
    const Instance later{"a", "", 1, kNewYear + 50'000'000, true};
    const Instance earlier{"b", "", 2, kNewYear + 20'000'000, true};
    const Instance not_ready{"c", "", 3, kNewYear, false};
    // The excluded records lie 100 seconds before the others (1,000,000,000 ticks), so wrongly
    // counting one would change the minimum and fail the case.
    const Instance denied{"d", "", 4, kNewYear - 1'000'000'000, true};
    // Pid 3 does run, but with creation time kNewYear, so this record belongs to an earlier holder
    // of the id.
    const Instance reused{"e", "", 3, kNewYear - 1'000'000'000, true};
    const Instance ended{"f", "", 9, kNewYear - 1'000'000'000, true};

    struct Case {
        std::vector<Instance> list;
        std::optional<std::uint64_t> start;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{later}, kNewYearUnix + 5},
        {{later, earlier}, kNewYearUnix + 2},
        {{earlier, later}, kNewYearUnix + 2},
        // Not ready, not examinable, reused or ended: none of them counts.
        {{not_ready, denied, reused, ended}, std::nullopt},
        {{not_ready, later, denied, reused, ended}, kNewYearUnix + 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(earliest_presence_start(c.list, processes), c.start) << c.list.size();
    }
}

TEST(PresenceStart, NeverWaitsForTheConfigurationLock) {
    FakeProcessTable processes;
    processes.set_running(1, kNewYear);
    game::Config config;
    config.instances = {Instance{"a", "", 1, kNewYear, true}};
    runtime::AsyncMutex<game::Config> lock(config);

    EXPECT_EQ(earliest_presence_start(lock, processes), PresenceStart::at(kNewYearUnix));
    {
        // The same thread holds the lock here, so a call that waited for it would never return.
        auto held = lock.lock();
        EXPECT_EQ(earliest_presence_start(lock, processes), PresenceStart::busy());
        held->instances[0].presenceReady = false;
    }
    EXPECT_EQ(earliest_presence_start(lock, processes), PresenceStart::none());
    // Only read: nothing pruned.
    EXPECT_EQ(lock.lock()->instances.size(), 1u);
}

}  // namespace
}  // namespace marlin::launches
