/*
 * Runs launch attempts with a fake clock and a timer that the test works by hand, so nothing
 * delayed happens until the test calls it. An attempt begins in the registry, emits its phase,
 * runs the flow and leaves its outcome with the timer. The timer's work then settles the registry
 * and gives the answer. Attempts that are refused, cancelled or dropped by the timer take shorter
 * paths, and the tests check that these leave no attempt pending.
 */
#include "core/game/launches/launch_attempt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/runtime/fake_clock.hpp"
#include "support/hand_timer.hpp"

namespace marlin::launches {
namespace {

using namespace std::chrono_literals;

constexpr LaunchOutcome kClose{.close_launcher = true};

class Phases final : public PlayProgress {
public:
    void emit_play_progress(std::string_view phase) noexcept override { seen.emplace_back(phase); }
    std::vector<std::string> seen;
};

class Attempt : public ::testing::Test {
protected:
    Attempt() {
        // The same clock that the registry reads, so begins, flow time and deadlines lie on one
        // time line.
        services.clock = &clock;
        services.timer = &timer;
    }

    void run(const std::string& key, Result<LaunchOutcome> outcome,
             const runtime::CancelToken& cancel = runtime::CancelToken::none()) {
        run_attempt(
            registry, key, phases,
            [&] {
                // Without this delay a deadline counted from the end of the flow would look right.
                // With it that deadline would be 2.3 s after the begin instead of 2 s.
                clock.advance(300ms);  // the flow takes a while
                // Collecting the answers in a list, as the callback below does, shows a missing
                // answer as well as a second one.
                return outcome;
            },
            services, [this](Result<LaunchOutcome> result) { answers.push_back(std::move(result)); }, cancel);
    }

    runtime::FakeMonotonicClock clock;
    LaunchRegistry registry{clock};
    test_support::HandTimer timer;
    Phases phases;
    LaunchServices services;
    std::vector<Result<LaunchOutcome>> answers;
};

TEST_F(Attempt, AnswersOnlyAtTheSettleTwoSecondsAfterItsBegin) {
    // Taken before the run, because the flow moves the clock on.
    const auto begun = clock.now();
    run("k", kClose);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(phases.seen, std::vector<std::string>{"preparing"});
    ASSERT_EQ(timer.due.size(), 1U);
    EXPECT_EQ(timer.due[0].deadline, begun + 2s);
    EXPECT_TRUE(registry.snapshot().attempts[0].pending);

    // Stands for the timer coming due. Until this call the attempt is pending and its caller has
    // no answer.
    timer.due[0].work();
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0], Result<LaunchOutcome>(kClose));
    EXPECT_EQ(phases.seen, (std::vector<std::string>{"preparing", "settled"}));
    const auto attempt = registry.snapshot().attempts.at(0);
    EXPECT_FALSE(attempt.pending);
    EXPECT_EQ(attempt.phase, "started");
}

TEST_F(Attempt, AFailureSettlesIdleWithItsError) {
    // A failure is held back like a success: it too waits for the timer before it is answered.
    run("k", models::fail(Code::GAME_LAUNCH_BUSY));
    ASSERT_EQ(timer.due.size(), 1U);
    timer.due[0].work();
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].error(), ErrorRecord::from_code("GAME_LAUNCH_BUSY"));
    const auto attempt = registry.snapshot().attempts.at(0);
    EXPECT_EQ(attempt.phase, "idle");
    EXPECT_EQ(attempt.error, ErrorRecord::from_code("GAME_LAUNCH_BUSY"));
}

TEST_F(Attempt, TheCoolDownAnswersAtOnceWithoutAnEventOrAFlow) {
    // Leaves a pending attempt that began 300 ms ago, so the next begin of the same key is
    // refused.
    run("k", kClose);
    bool flowed = false;
    run_attempt(
        registry, "k", phases,
        [&] {
            flowed = true;
            return Result<LaunchOutcome>(kClose);
        },
        services, [this](Result<LaunchOutcome> result) { answers.push_back(std::move(result)); });
    EXPECT_FALSE(flowed);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].error(), ErrorRecord::from_code("GAME_LAUNCH_COOLDOWN"));
    EXPECT_EQ(phases.seen, std::vector<std::string>{"preparing"});
    // The one entry belongs to the first attempt. The refusal was answered directly and scheduled
    // nothing.
    EXPECT_EQ(timer.due.size(), 1U);
}

TEST_F(Attempt, ADroppedAttemptAnswersNothingAndIsReleased) {
    runtime::CancelToken cancel;
    run_attempt(
        registry, "k", phases,
        [&] {
            // Cancelled from inside the flow, after the attempt has begun. The outcome is
            // discarded although it is a success, and the attempt falls back to idle.
            cancel.cancel();
            return Result<LaunchOutcome>(kClose);
        },
        services, [this](Result<LaunchOutcome> result) { answers.push_back(std::move(result)); }, cancel);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(timer.due.empty());
    const auto attempt = registry.snapshot().attempts.at(0);
    EXPECT_FALSE(attempt.pending);
    EXPECT_EQ(attempt.phase, "idle");
}

TEST_F(Attempt, WorkTheTimerDropsReleasesTheAttempt) {
    run("k", kClose);
    // Destroys the waiting work without running it. The attempt must be released by that alone, or
    // its key would stay pending and refuse further launches.
    timer.due.clear();
    EXPECT_TRUE(answers.empty());
    const auto attempt = registry.snapshot().attempts.at(0);
    EXPECT_FALSE(attempt.pending);
    EXPECT_EQ(attempt.phase, "idle");
}

}  // namespace
}  // namespace marlin::launches
