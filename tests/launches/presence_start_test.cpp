#include "core/game/launches/presence_start.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_process_table.hpp"

namespace marlin::launches {
namespace {

using models::Instance;
using test_support::FakeProcessTable;

// 2024-01-01 00:00:00 UTC as a creation time, and in Unix seconds.
constexpr std::uint64_t new_year = 133'485'408'000'000'000ULL;
constexpr std::uint64_t new_year_unix = 1'704'067'200;

TEST(PresenceStart, CreationTimeInWholeUnixSeconds) {
    EXPECT_EQ(filetime_to_unix_seconds(new_year), new_year_unix);
    EXPECT_EQ(filetime_to_unix_seconds(new_year + 9'999'999), new_year_unix);
    EXPECT_EQ(filetime_to_unix_seconds(new_year + 10'000'000), new_year_unix + 1);
    EXPECT_EQ(filetime_to_unix_seconds(116'444'736'000'000'000ULL), 0u);
}

TEST(PresenceStart, EarliestReadyLiveClient) {
    FakeProcessTable processes;
    processes.set_running(1, new_year + 50'000'000);
    processes.set_running(2, new_year + 20'000'000);
    processes.set_running(3, new_year);
    processes.set_access_denied(4);
    const Instance later{"a", "", 1, new_year + 50'000'000, true};
    const Instance earlier{"b", "", 2, new_year + 20'000'000, true};
    const Instance not_ready{"c", "", 3, new_year, false};
    const Instance denied{"d", "", 4, new_year - 1'000'000'000, true};
    const Instance reused{"e", "", 3, new_year - 1'000'000'000, true};
    const Instance ended{"f", "", 9, new_year - 1'000'000'000, true};

    struct Case {
        std::vector<Instance> list;
        std::optional<std::uint64_t> start;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{later}, new_year_unix + 5},
        {{later, earlier}, new_year_unix + 2},
        {{earlier, later}, new_year_unix + 2},
        // Not ready, not examinable, reused or ended: none of them counts.
        {{not_ready, denied, reused, ended}, std::nullopt},
        {{not_ready, later, denied, reused, ended}, new_year_unix + 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(earliest_presence_start(c.list, processes), c.start) << c.list.size();
    }
}

TEST(PresenceStart, NeverWaitsForTheConfigurationLock) {
    FakeProcessTable processes;
    processes.set_running(1, new_year);
    game::Config config;
    config.instances = {Instance{"a", "", 1, new_year, true}};
    runtime::AsyncMutex<game::Config> lock(config);

    EXPECT_EQ(earliest_presence_start(lock, processes), PresenceStart::at(new_year_unix));
    {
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
