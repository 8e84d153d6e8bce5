/*
 * Checks the rule that limits how often the worker writes, on plain lists of past send times and
 * without a worker or a clock. A write must come 5 s after the last one, and once five writes lie
 * in the log, also 20 s after the oldest.
 */
#include "core/presence/send_limit.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace marlin::presence {
namespace {

using namespace std::chrono_literals;
using Instant = runtime::MonotonicClock::time_point;

const Instant kT0 = Instant(std::chrono::hours(1000));

SendLog log_at(std::vector<std::chrono::milliseconds> offsets) {
    SendLog log;
    for (const auto offset : offsets) log.push_back(kT0 + offset);
    return log;
}

TEST(PresenceSendLimit, SpacingAndWindow) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> sent;
        std::chrono::milliseconds now;
        std::chrono::milliseconds expected;
        std::size_t kept;
    };
    // For writes at 0, 5, 10, 15 and 18 s the answer is the later of 0 + 20 and 18 + 5, so 23 s.
    // At 21 s the write from 0 s has dropped out and 16 + 5 counts alone.
    const Case cases[] = {
        {"empty log: at once", {}, 7s, 7s, 0},
        {"one write: 5 s later", {0s}, 1s, 5s, 1},
        {"spacing already past: a time in the past", {0s}, 9s, 5s, 1},
        {"four writes: spacing only", {0s, 5s, 10s, 15s}, 16s, 20s, 4},
        {"five writes: the window", {0s, 1s, 2s, 3s, 4s}, 5s, 20s, 5},
        {"five writes: spacing later than the window", {0s, 5s, 10s, 15s, 18s}, 19s, 23s, 5},
        {"20 s old entries are dropped", {0s, 5s, 10s, 15s, 16s}, 21s, 21s, 4},
        {"just under 20 s is kept", {0s, 5s, 10s, 15s, 16s}, 19'999ms, 21s, 5},
        {"entries not in the past count as new", {30s}, 10s, 35s, 1},
    };
    for (const Case& c : cases) {
        SendLog log = log_at(c.sent);
        // The call also removes expired entries from the log it is given, which is why the size is
        // checked afterwards.
        EXPECT_EQ(next_send_time(log, kT0 + c.now), kT0 + c.expected) << c.name;
        EXPECT_EQ(log.size(), c.kept) << c.name;
    }
}

TEST(PresenceSendLimit, AfterClearingAt16TheNextWriteIsAt21) {
    // Writes at 0, 5, 10 and 15 s, the clearing write at 16 s.
    SendLog log = log_at({0s, 5s, 10s, 15s});
    drop_expired_sends(log, kT0 + 16s);
    // Fewer entries than the window holds means that one more write is allowed, here the clearing
    // one. It makes five, so the next is due at the later of 0 + 20 and 16 + 5.
    ASSERT_LT(log.size(), kSendsPerWindow);
    log.push_back(kT0 + 16s);
    EXPECT_EQ(next_send_time(log, kT0 + 17s), kT0 + 21s);
}

}  // namespace
}  // namespace marlin::presence
