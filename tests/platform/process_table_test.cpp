#include "core/platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>

#include "core/platform/process_stat.hpp"
#include "support/spawned_child.hpp"

namespace marlin::platform {
namespace {

using test_support::SpawnedChild;

std::uint64_t filetime_now() {
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return filetime_unix_epoch + static_cast<std::uint64_t>(since_1970.count() / 100);
}

TEST(SystemProcessTable, ARunningChildHasAStableCreationTimeOfWhenItStarted) {
    const std::uint64_t before = filetime_now();
    SpawnedChild child;
    ASSERT_NE(child.pid(), 0u);
    const std::uint64_t after = filetime_now();

    const ProcessInfo first = system_process_table().inspect(child.pid());
    ASSERT_EQ(first.state, ProcessState::running);
    // The boot time is kept in whole seconds and the start time in clock
    // ticks, so the value may lie up to a second (plus a tick) early.
    constexpr std::uint64_t slack = 11'000'000;
    EXPECT_GE(first.created_at + slack, before);
    EXPECT_LE(first.created_at, after);

    EXPECT_EQ(system_process_table().inspect(child.pid()), first);
    EXPECT_EQ(system_process_table().creation_time(child.pid()), first.created_at);
}

TEST(SystemProcessTable, AnExitedChildHasEndedAndIsLeftForItsParentToReap) {
    SpawnedChild child;
    ASSERT_NE(child.pid(), 0u);
    const auto created = system_process_table().creation_time(child.pid());
    ASSERT_TRUE(created.has_value());

    child.kill_and_wait_exit();
    ASSERT_TRUE(child.is_unreaped_zombie());
    EXPECT_EQ(system_process_table().inspect(child.pid()).state, ProcessState::ended);
    EXPECT_EQ(system_process_table().creation_time(child.pid()), std::nullopt);
    EXPECT_TRUE(child.is_unreaped_zombie());

    child.reap();
    // Gone; should the id already name a newer process, that one has
    // another creation time.
    const ProcessInfo after = system_process_table().inspect(child.pid());
    EXPECT_FALSE(after.state == ProcessState::running && after.created_at == *created);
}

TEST(SystemProcessTable, IdsThatNameNoProcess) {
    struct Case {
        std::uint32_t pid;
        ProcessState state;
    };
    const Case cases[] = {
        {0, ProcessState::unknown},
        {static_cast<std::uint32_t>(INT_MAX) + 1, ProcessState::unknown},
        {UINT32_MAX, ProcessState::unknown},
        // Above any pid_max the kernel allows.
        {static_cast<std::uint32_t>(INT_MAX), ProcessState::ended},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system_process_table().inspect(c.pid).state, c.state) << c.pid;
    }
}

}  // namespace
}  // namespace marlin::platform
