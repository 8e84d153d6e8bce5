#include "core/platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/platform/process_stat.hpp"
#include "support/spawned_child.hpp"
#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::read_all;
using test_support::SpawnedChild;
using test_support::TempFolder;

std::uint64_t filetime_now() {
    const auto since_1970 =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return kFiletimeUnixEpoch + static_cast<std::uint64_t>(since_1970.count() / 100);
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
    constexpr std::uint64_t kSlack = 11'000'000;
    EXPECT_GE(first.created_at + kSlack, before);
    EXPECT_LE(first.created_at, after);

    EXPECT_EQ(system_process_table().inspect(child.pid()), first);
    EXPECT_EQ(system_process_table().creation_time(child.pid()), first.created_at);
}

// A process file system of the test's: the system-wide "stat" with a boot
// time the test sets, and the entries of the processes it chooses to show.
class FakeProc {
public:
    void set_boot_time(std::uint64_t seconds) const {
        folder.write("stat", "cpu  1 2 3 4\nbtime " + std::to_string(seconds) + "\nprocesses 9\n");
    }
    void set_boot_id(std::string_view id) const { folder.write("sys/kernel/random/boot_id", std::string(id) + "\n"); }
    void show(std::uint32_t pid) const {
        const std::string entry = std::to_string(pid) + "/stat";
        folder.write(entry, read_all("/proc/" + entry));
    }
    std::string root() const { return folder.path().string(); }

private:
    TempFolder folder;
};

TEST(SystemProcessTable, ACreationTimeStaysTheSameWhenTheClockIsStepped) {
    SpawnedChild child;
    ASSERT_NE(child.pid(), 0u);
    FakeProc proc;
    proc.set_boot_time(1'700'000'000);
    proc.show(child.pid());
    const SystemProcessTable table(proc.root());
    const ProcessInfo first = table.inspect(child.pid());
    ASSERT_EQ(first.state, ProcessState::running);
    EXPECT_GE(first.created_at, kFiletimeUnixEpoch + 17'000'000'000'000'000ULL);

    // The system now reports a boot time an hour later, as after a step of
    // the wall clock.
    proc.set_boot_time(1'700'003'600);
    EXPECT_EQ(table.inspect(child.pid()), first);
}

// A later run of the launcher in the same boot, after a step of the wall
// clock, must still recognise the client an earlier run recorded: the
// boot time comes back from the record of this boot, not from the system's
// moved value.
TEST(SystemProcessTable, ABootTimeKeptPerBootSurvivesAClockStepAcrossRestarts) {
    SpawnedChild child;
    ASSERT_NE(child.pid(), 0u);
    FakeProc proc;
    proc.set_boot_id("boot-one");
    proc.set_boot_time(1'700'000'000);
    proc.show(child.pid());
    const TempFolder state;
    const ProcessTableSettings settings{proc.root(), state / "launcher" / "boot-time"};

    const ProcessInfo recorded = SystemProcessTable(settings).inspect(child.pid());
    ASSERT_EQ(recorded.state, ProcessState::running);
    EXPECT_EQ(read_all(settings.boot_record), "boot-one 1700000000\n");

    proc.set_boot_time(1'700'003'600);
    EXPECT_EQ(SystemProcessTable(settings).inspect(child.pid()), recorded);
    // Without the record the moved value would have been taken.
    EXPECT_NE(SystemProcessTable(proc.root()).inspect(child.pid()), recorded);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The boot time taken, and what the record holds afterwards.
        std::uint64_t boot;
        std::string record_after;
    };
    const Case cases[] = {
        {"another boot: the record is replaced", [&] { proc.set_boot_id("boot-two"); }, 1'700'003'600,
         "boot-two 1700003600\n"},
        {"a record that does not read is replaced",
         [&] {
             proc.set_boot_id("boot-one");
             state.write("launcher/boot-time", "boot-one seventeen\n");
         },
         1'700'003'600, "boot-one 1700003600\n"},
        {"no boot id: the system's value, and the record is left alone",
         [&] {
             std::filesystem::remove(std::filesystem::path(proc.root()) / "sys/kernel/random/boot_id");
             state.write("launcher/boot-time", "boot-one 1700000000\n");
         },
         1'700'003'600, "boot-one 1700000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const ProcessInfo seen = SystemProcessTable(settings).inspect(child.pid());
        ASSERT_EQ(seen.state, ProcessState::running);
        EXPECT_EQ(seen.created_at - recorded.created_at, (c.boot - 1'700'000'000) * 10'000'000);
        EXPECT_EQ(read_all(settings.boot_record), c.record_after);
    }
}

// With hidepid, another user's process has no entry, though its pidfd says
// it runs: it may be a client running under other rights.
TEST(SystemProcessTable, ARunningProcessWithoutAnEntryIsNotTakenForEnded) {
    SpawnedChild child;
    ASSERT_NE(child.pid(), 0u);
    FakeProc proc;
    proc.set_boot_time(1'700'000'000);
    const SystemProcessTable table(proc.root());
    EXPECT_EQ(table.inspect(child.pid()).state, ProcessState::access_denied);

    child.kill_and_wait_exit();
    EXPECT_EQ(table.inspect(child.pid()).state, ProcessState::ended);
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
