/*
 * Checks the two steps that decide whether another client may start. Pruning drops records whose
 * process has ended or whose pid now belongs to another process, and the slot check then refuses
 * an account already in the list or a full list. The slot check gets no process table and believes
 * the list as given, so pruning has to come first. Both fake processes and real children are used.
 */
#include "core/game/launches/running_clients.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_process_table.hpp"
#include "support/spawned_child.hpp"

namespace marlin::launches {
namespace {

using models::Instance;
using test_support::FakeProcessTable;
using test_support::SpawnedChild;

Instance client(std::string account, std::uint32_t pid, std::uint64_t created_at) {
    return Instance{std::move(account), "", pid, created_at, false};
}

std::vector<std::string> accounts(const std::vector<Instance>& list) {
    std::vector<std::string> out;
    for (const Instance& instance : list) out.push_back(instance.gameAccountId);
    return out;
}

TEST(PruneDeadInstances, KeepsLiveAndUnreadableEntriesInTheirOrder) {
    FakeProcessTable processes;
    processes.set_running(10, 1000);
    processes.set_running(20, 2000);
    // A refused look keeps the record although its time, 7, cannot be confirmed; an unknown state
    // drops it.
    processes.set_access_denied(30);
    processes.set_unknown(40);
    // Pid 10 appears twice, with 1001 and 1000; only the exact creation time survives.
    std::vector<Instance> list{
        client("live-b", 20, 2000),     client("ended", 99, 1000),   client("denied", 30, 7),
        client("reused-pid", 10, 1001), client("unknown", 40, 4000), client("live-a", 10, 1000),
    };
    prune_dead_instances(list, processes);
    EXPECT_EQ(accounts(list), (std::vector<std::string>{"live-b", "denied", "live-a"}));
    // The kept entries are untouched.
    EXPECT_EQ(list[0], client("live-b", 20, 2000));
}

TEST(PruneDeadInstances, RealChildren) {
    SpawnedChild live;
    SpawnedChild exited;
    ASSERT_NE(live.pid(), 0u);
    ASSERT_NE(exited.pid(), 0u);
    const auto& processes = platform::system_process_table();
    // Both times are read before the kill, so the exited child's record carries the right time and
    // is dropped for having ended, not for a mismatch.
    const auto live_created = processes.creation_time(live.pid());
    const auto exited_created = processes.creation_time(exited.pid());
    ASSERT_TRUE(live_created && exited_created);
    // What the start records is what every later check reads again.
    EXPECT_EQ(processes.creation_time(live.pid()), live_created);

    // The child has exited but has not been waited for, so its pid still exists as a zombie.
    // Finding the pid is therefore not enough to call it alive.
    exited.kill_and_wait_exit();
    std::vector<Instance> list{
        client("live", live.pid(), *live_created),
        client("wrong-time", live.pid(), *live_created + 1),
        client("exited", exited.pid(), *exited_created),
    };
    prune_dead_instances(list);
    EXPECT_EQ(accounts(list), std::vector<std::string>{"live"});
    // Looking did not reap the exited child.
    EXPECT_TRUE(exited.is_unreaped_zombie());

    // Once reaped, the pid itself is gone, which is the other way a record can turn out dead.
    exited.reap();
    std::vector<Instance> reaped{client("reaped", exited.pid(), *exited_created)};
    prune_dead_instances(reaped);
    EXPECT_TRUE(reaped.empty());
}

TEST(CheckInstanceSlots, LimitAndSameAccount) {
    // All records share pid 1 and time 1, as only the account names and their number matter to the
    // slot check.
    const auto make = [](int count) {
        std::vector<Instance> list;
        for (int i = 0; i < count; ++i) list.push_back(client("acct-" + std::to_string(i), 1, 1));
        return list;
    };
    struct Case {
        bool system_layout;
        std::vector<Instance> list;
        std::string_view key;
        std::optional<std::string_view> code;
    };
    // The limit of three applies only with system_layout set; without it ten records still leave
    // room. A repeated account is refused in both layouts.
    const Case cases[] = {
        {true, {}, "acct-x", std::nullopt},
        {true, make(2), "acct-x", std::nullopt},
        {true, make(3), "acct-x", "GAME_INSTANCE_LIMIT"},
        {true, make(4), "acct-x", "GAME_INSTANCE_LIMIT"},
        {false, make(3), "acct-x", std::nullopt},
        {false, make(10), "acct-x", std::nullopt},
        // The same account is refused first, also below the limit.
        {true, make(1), "acct-0", "GAME_ALREADY_RUNNING"},
        {true, make(3), "acct-2", "GAME_ALREADY_RUNNING"},
        {false, make(2), "acct-1", "GAME_ALREADY_RUNNING"},
        // Byte for byte: another case is another key.
        {true, make(2), "ACCT-1", std::nullopt},
        {true, make(2), "acct-1 ", std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<void> result = check_instance_slots(c.system_layout, c.list, c.key);
        if (c.code) {
            ASSERT_FALSE(result.has_value()) << c.key << " " << c.list.size();
            EXPECT_EQ(result.error(), ErrorRecord::from_code(*c.code));
        } else {
            EXPECT_TRUE(result.has_value()) << c.key << " " << c.list.size();
        }
    }
}

TEST(CheckInstanceSlots, EndedClientsDoNotCountOncePruned) {
    FakeProcessTable processes;
    processes.set_running(1, 10);
    processes.set_running(2, 20);
    std::vector<Instance> list{client("a", 1, 10), client("b", 2, 20), client("c", 3, 30), client("d", 4, 40)};
    // Before pruning the request fails on both grounds: "d" is listed and there are four records.
    // Afterwards "a" and "b" remain, which is below three and leaves "d" free.
    ASSERT_FALSE(check_instance_slots(true, list, "d").has_value());
    prune_dead_instances(list, processes);
    EXPECT_TRUE(check_instance_slots(true, list, "d").has_value());
}

}  // namespace
}  // namespace marlin::launches
