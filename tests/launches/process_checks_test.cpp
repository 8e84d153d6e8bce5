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
    constexpr auto lenient = AccessDenied::alive;
    constexpr auto strict = AccessDenied::not_alive;
    struct Case {
        std::uint32_t pid;
        std::uint64_t created_at;
        AccessDenied access_denied;
        bool alive;
    };
    const Case cases[] = {
        {100, 5000, lenient, true},  {100, 5000, strict, true},  {100, 4999, lenient, false},
        {100, 5001, strict, false},  {200, 5000, lenient, true}, {200, 5000, strict, false},
        {300, 5000, lenient, false}, {300, 5000, strict, false}, {400, 5000, lenient, false},
        {500, 5000, lenient, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process_alive(c.created_at, c.pid, c.access_denied, processes), c.alive)
            << c.pid << " " << c.created_at << " lenient: " << (c.access_denied == lenient);
    }
}

TEST(ProcessChecks, InstanceIsAliveRefusesAccessDenied) {
    FakeProcessTable processes;
    processes.set_running(100, 5000);
    processes.set_access_denied(200);
    EXPECT_TRUE(is_alive(models::Instance{"a", "", 100, 5000, false}, processes));
    EXPECT_FALSE(is_alive(models::Instance{"a", "", 100, 6000, false}, processes));
    EXPECT_FALSE(is_alive(models::Instance{"a", "", 200, 5000, true}, processes));
}

}  // namespace
}  // namespace marlin::launches
