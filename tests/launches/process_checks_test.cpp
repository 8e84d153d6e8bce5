/*
 * Checks when a recorded process counts as still running: the pid must exist and its creation time
 * must equal the recorded one, which tells a reused pid apart. The general check lets the caller
 * decide how a refused look counts, while the check on an instance record treats a refusal as not
 * alive.
 */
#include "core/game/launches/process_checks.hpp"

#include <gtest/gtest.h>

#include "support/fake_process_table.hpp"

namespace marlin::launches {
namespace {

using test_support::FakeProcessTable;

TEST(ProcessChecks, AliveOnlyWithTheRecordedCreationTime) {
    FakeProcessTable processes;
    processes.set_running(100, 5000);
    processes.set_access_denied(200);
    processes.set_unknown(300);
    processes.set_ended(400);

    // How a refused look counts.
    constexpr auto kLenient = AccessDenied::alive;
    constexpr auto kStrict = AccessDenied::not_alive;
    struct Case {
        std::uint32_t pid;
        std::uint64_t created_at;
        AccessDenied access_denied;
        bool alive;
    };
    // 4999 and 5001 miss the recorded 5000 by one, so there is no tolerance either way. Leniency
    // covers a refused look only: pid 300, whose state is unknown, is not alive under either
    // setting.
    const Case cases[] = {
        {100, 5000, kLenient, true},  {100, 5000, kStrict, true},  {100, 4999, kLenient, false},
        {100, 5001, kStrict, false},  {200, 5000, kLenient, true}, {200, 5000, kStrict, false},
        {300, 5000, kLenient, false}, {300, 5000, kStrict, false}, {400, 5000, kLenient, false},
        {500, 5000, kLenient, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process_alive(c.created_at, c.pid, c.access_denied, processes), c.alive)
            << c.pid << " " << c.created_at << " lenient: " << (c.access_denied == kLenient);
    }
}

TEST(ProcessChecks, InstanceIsAliveRefusesAccessDenied) {
    FakeProcessTable processes;
    processes.set_running(100, 5000);
    processes.set_access_denied(200);
    EXPECT_TRUE(is_alive(models::Instance{"a", "", 100, 5000, false}, processes));
    EXPECT_FALSE(is_alive(models::Instance{"a", "", 100, 6000, false}, processes));
    // The ready flag is set here and still does not help.
    EXPECT_FALSE(is_alive(models::Instance{"a", "", 200, 5000, true}, processes));
}

}  // namespace
}  // namespace marlin::launches
