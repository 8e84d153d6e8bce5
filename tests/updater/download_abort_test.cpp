// Aborting a task wherever it waits, pauses, and the time-outs of a
// transfer. The time-out cases wait for real (shortened) time-outs of the
// HTTP client; everything else ends on events.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "download_harness.hpp"
#include "support/eventually.hpp"
#include "support/time_factor.hpp"

namespace marlin::updater {
namespace {

using namespace std::chrono_literals;
using test::Gate;
using test::ObjectAnswer;
using test_support::eventually;
using testing::DownloadHarness;
// The limits below are short, but a transfer that must fit in one runs
// longer on a loaded machine: they grow with the test time factor, and the
// pauses that must outlast them with them.
using test_support::scaled;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAbortedObjectSize = 200'000;

struct AbortFixture : ::testing::Test {
    explicit AbortFixture(DownloadHarness::ClockKind kind = DownloadHarness::ClockKind::instant)
        : h(test::FakeUpdateChannel::Options{}, kind) {}

    DownloadHarness h;
    const std::string content = test_support::pattern_bytes(kAbortedObjectSize, 2);
    const PlanEntry item = h.plain("system/Engine.dll", content);
    const std::string part = partial_download_name(item);
    runtime::CancelToken cancel;

    std::future<Result<InstalledFile>> start() {
        return std::async(std::launch::async, [this] { return h.run(item, cancel); });
    }

    // Cancels and gives how long the task took to end.
    Clock::duration cancel_and_wait(std::future<Result<InstalledFile>>& running, Result<InstalledFile>& out) {
        const auto began = Clock::now();
        cancel.cancel();
        out = running.get();
        return Clock::now() - began;
    }
};

struct FakeClockAbort : AbortFixture {
    FakeClockAbort() : AbortFixture(DownloadHarness::ClockKind::fake) {}
};

TEST_F(AbortFixture, ACancelDuringAStalledBodyEndsAtOnceAndKeepsThePartialFile) {
    auto gate = std::make_shared<Gate>();
    h.channel.answer_channel(item.sha256, {ObjectAnswer::stalled_in_body(50'000, gate)});
    auto running = start();
    ASSERT_TRUE(eventually([&] { return h.progress->network() == 50'000; }));

    Result<InstalledFile> result = std::unexpected(ErrorRecord{});
    EXPECT_LT(cancel_and_wait(running, result), scaled(2s));

    ASSERT_FALSE(result);
    EXPECT_EQ(h.channel_count(item), 1u);  // no retry after an abort
    EXPECT_EQ(h.game.read(part), content.substr(0, 50'000));
    EXPECT_EQ(h.progress->downloaded(), 50'000);
    EXPECT_FALSE(h.game.exists(item.path));
    gate->open();
}

TEST_F(AbortFixture, ACancelWhileWaitingForTheHeadEndsAtOnce) {
    auto gate = std::make_shared<Gate>();
    h.channel.answer_channel(item.sha256, {ObjectAnswer::stalled_head(gate)});
    auto running = start();
    ASSERT_TRUE(h.channel.api().wait_for_requests(1));

    Result<InstalledFile> result = std::unexpected(ErrorRecord{});
    EXPECT_LT(cancel_and_wait(running, result), scaled(2s));

    ASSERT_FALSE(result);
    EXPECT_EQ(h.channel_count(item), 1u);
    gate->open();
}

TEST_F(FakeClockAbort, ACancelDuringTheRetryWaitEndsIt) {
    h.channel.answer_channel(item.sha256, {ObjectAnswer::with_status(503)});
    auto running = start();
    h.fake_clock.wait_for_waiters(1);  // sleeping after attempt 1

    Result<InstalledFile> result = std::unexpected(ErrorRecord{});
    EXPECT_LT(cancel_and_wait(running, result), scaled(2s));

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::UPDATE_NETWORK);
    EXPECT_EQ(h.channel_count(item), 1u);
}

TEST_F(FakeClockAbort, ACancelWhilePausedBetweenChunksEndsTheTransfer) {
    h.progress->on_step = [this](const testing::RecordingProgress::Step& step) {
        if (step.network > 0) h.set_paused(true);
    };
    auto running = start();
    h.fake_clock.wait_for_waiters(1);  // the pause wait before the next chunk

    Result<InstalledFile> result = std::unexpected(ErrorRecord{});
    EXPECT_LT(cancel_and_wait(running, result), scaled(2s));

    ASSERT_FALSE(result);
    EXPECT_EQ(h.channel_count(item), 1u);
    EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(h.game.read(part).size()));
    EXPECT_LT(h.game.read(part).size(), kAbortedObjectSize);
}

TEST_F(FakeClockAbort, ACancelWhilePausedBeforeVerificationKeepsTheDownload) {
    h.game.file(part, content);
    h.set_paused(true);
    auto running = start();
    h.fake_clock.wait_for_waiters(1);

    Result<InstalledFile> result = std::unexpected(ErrorRecord{});
    EXPECT_LT(cancel_and_wait(running, result), scaled(2s));

    ASSERT_FALSE(result);
    EXPECT_EQ(h.game.read(part), content);
    EXPECT_FALSE(h.game.exists(item.path));
}

TEST_F(FakeClockAbort, AResumedPauseLetsTheTransferFinish) {
    h.progress->on_step = [this, once = false](const testing::RecordingProgress::Step& step) mutable {
        if (step.network == 0 || once) return;
        once = true;
        h.set_paused(true);
    };
    auto running = start();
    h.fake_clock.wait_for_waiters(1);
    h.set_paused(false);

    const auto result = running.get();
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(h.game.read(item.path), content);
    EXPECT_EQ(h.channel_count(item), 1u);
}

TEST_F(AbortFixture, AnAlreadyCancelledTaskTouchesNothing) {
    cancel.cancel();
    const auto result = h.run(item, cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(h.channel.session()->calls(), 0u);
    EXPECT_FALSE(h.game.exists(kStagingFolderName));
}

// --- real time-outs, shortened ------------------------------------------------

struct TimeoutFixture : AbortFixture {
    TimeoutFixture() : AbortFixture(DownloadHarness::ClockKind::real) {}
    void SetUp() override { h.warm_up(); }
    void TearDown() override {
        if (resume.joinable()) resume.join();
    }

    // Pauses the job at the first received chunk and resumes it `hold`
    // later, then opens `then_open` when there is one.
    void pause_at_first_chunk(std::chrono::milliseconds hold, std::shared_ptr<Gate> then_open = nullptr) {
        h.progress->on_step = [this, hold, then_open,
                               once = false](const testing::RecordingProgress::Step& step) mutable {
            if (step.network == 0 || once) return;
            once = true;
            h.set_paused(true);
            resume = std::thread([this, hold, then_open] {
                std::this_thread::sleep_for(hold);
                h.set_paused(false);
                if (then_open) then_open->open();
            });
        };
    }

    std::thread resume;
};

TEST_F(TimeoutFixture, NoChunkWithinTheChunkTimeoutFailsTheAttempt) {
    h.limits.chunk_timeout = scaled(500ms);
    auto gate = std::make_shared<Gate>();
    h.channel.answer_channel(item.sha256, {ObjectAnswer::stalled_in_body(30'000, gate)});

    const auto attempt = h.attempt(item);

    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error().code, Code::UPDATE_NETWORK);
    EXPECT_EQ(h.game.read(part), content.substr(0, 30'000));
    gate->open();
}

TEST_F(TimeoutFixture, NoHeadWithinTheHeadTimeoutFailsTheAttempt) {
    h.limits.head_timeout = 300ms;
    auto gate = std::make_shared<Gate>();
    h.channel.answer_channel(item.sha256, {ObjectAnswer::stalled_head(gate)});

    const auto attempt = h.attempt(item);

    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error().code, Code::UPDATE_NETWORK);
    EXPECT_FALSE(h.game.exists(part));
    gate->open();
}

TEST_F(TimeoutFixture, APauseLongerThanTheChunkTimeoutDoesNotTripIt) {
    h.limits.chunk_timeout = scaled(400ms);
    // The server holds the rest until the pause ends, so the client waits
    // for the network right after it.
    auto gate = std::make_shared<Gate>();
    h.channel.answer_channel(item.sha256, {ObjectAnswer::stalled_in_body(60'000, gate)});
    pause_at_first_chunk(scaled(1'000ms), gate);

    const auto attempt = h.attempt(item);
    if (resume.joinable()) resume.join();

    ASSERT_TRUE(attempt) << attempt.error().code;
    EXPECT_EQ(h.game.read(item.path), content);
    EXPECT_EQ(h.channel_count(item), 1u);
}

// The transfer stalls on the server's side too, as a large body would,
// so the client's next read comes after the pause rather than from data
// it already holds.
TEST_F(TimeoutFixture, APauseLongerThanTheRequestTimeoutFailsTheNextReadAndTheNextAttemptResumes) {
    h.channel.session()->set_total_timeout(scaled(600ms));
    auto gate = std::make_shared<Gate>();
    h.channel.answer_channel(item.sha256, {ObjectAnswer::stalled_in_body(60'000, gate)});
    pause_at_first_chunk(scaled(1'200ms));

    const auto first = h.attempt(item);
    if (resume.joinable()) resume.join();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code, Code::UPDATE_NETWORK);
    const std::size_t kept = h.game.read(part).size();
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 60'000u);

    gate->open();
    h.channel.session()->set_total_timeout(scaled(30s));
    ASSERT_TRUE(h.attempt(item));
    EXPECT_EQ(h.channel.channel_requests(item.sha256).back().header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(h.game.read(item.path), content);
}

}  // namespace
}  // namespace marlin::updater
