#include "core/framework/quiet_trim.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "main_context_wait.hpp"

namespace marlin::framework {
namespace {

// The trim waits for the quiet, runs once, and waits again only after the
// next message; a trimmer that goes away takes its wait with it.
TEST(QuietTrim, RunsOnceThePagesHaveBeenQuietAndOnlyAfterTheirNextMessage) {
    QuietTrim trim(std::chrono::seconds(1));
    EXPECT_FALSE(trim.pending());
    trim.activity();
    trim.activity();
    EXPECT_TRUE(trim.pending());
    EXPECT_TRUE(test_support::iterate_until([&] { return !trim.pending(); }));
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(trim.pending());
    trim.activity();
    EXPECT_TRUE(trim.pending());
    {
        QuietTrim gone(std::chrono::seconds(1));
        gone.activity();
    }
    EXPECT_TRUE(test_support::iterate_until([&] { return !trim.pending(); }));
}

}  // namespace
}  // namespace marlin::framework
