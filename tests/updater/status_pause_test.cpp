// The pause of a running job: the flag, its pushes and the wait of the
// job's steps.
#include <atomic>
#include <thread>

#include "core/runtime/cancel_token.hpp"
#include "status_fixture.hpp"

namespace marlin::updater::status_test {
namespace {

// The fixture supplies the tracker, the job permit and the recorded pushes. A test that needs a
// running job has to hold the permit itself, because set_paused uses it to tell whether a job is
// under way.
class StatusPause : public StatusFixture {};

TEST_F(StatusPause, WithoutAJobNothingChanges) {
    const UpdateStatus before = tracker.status_snapshot();
    tracker.set_paused(job_permit, true);
    EXPECT_FALSE(tracker.is_paused());
    EXPECT_EQ(tracker.pause_watch().version(), 0u);
    EXPECT_EQ(pushes.count(), 0u);
    EXPECT_EQ(tracker.status_snapshot(), before);
    // The permit has to be free afterwards too: if the call kept it, the next job could not start.
    EXPECT_TRUE(job_permit.is_available());
}

TEST_F(StatusPause, DuringAJobTheFlagIsSentAndPushedEachTime) {
    auto job = hold_job_permit();
    tracker.install_default_status();
    tracker.status_begin(false, "checking", false);
    // Beginning the job pushed revision 1. It is dropped here so that the counts below start with
    // the first pause.
    pushes.clear();

    tracker.set_paused(job_permit, true);
    EXPECT_TRUE(tracker.is_paused());
    ASSERT_EQ(pushes.count(), 1u);
    EXPECT_EQ(pushes.last().phase, "paused");
    // The pause is a change of the record like any other: status_begin made revision 1, so this is
    // 2.
    EXPECT_EQ(pushes.last().revision, 2u);

    // Also when the value does not change: waiters wake, the record is pushed.
    tracker.set_paused(job_permit, true);
    EXPECT_EQ(tracker.pause_watch().version(), 2u);
    ASSERT_EQ(pushes.count(), 2u);

    tracker.set_paused(job_permit, false);
    EXPECT_FALSE(tracker.is_paused());
    ASSERT_EQ(pushes.count(), 3u);
    // The stored phase was "checking" all along; "paused" is only laid over it while the flag is
    // set, so resuming needs no saved phase.
    EXPECT_EQ(pushes.last().phase, "checking");
    EXPECT_FALSE(job_permit.is_available());
}

TEST_F(StatusPause, WaitReturnsAtOnceWhenNotPaused) { EXPECT_TRUE(tracker.wait_if_paused().has_value()); }

TEST_F(StatusPause, WaitBlocksUntilResumedAndNotOnARepeatedPause) {
    auto job = hold_job_permit();
    tracker.set_paused(job_permit, true);

    std::atomic<bool> done{false};
    // Starts as true, and the result below starts as an error, so the final checks pass only if
    // the waiter has really written both.
    std::atomic<bool> flag_when_done{true};
    Result<void> result = std::unexpected(ErrorRecord::from_code("UPDATE_READ"));
    std::jthread waiter([&] {
        result = tracker.wait_if_paused();
        // Whenever the wait ends, the flag must already have been cleared.
        flag_when_done = tracker.is_paused();
        done = true;
    });
    // Each repeat wakes the waiter although the flag is still set. It has to look at the flag
    // again and go on waiting.
    tracker.set_paused(job_permit, true);
    tracker.set_paused(job_permit, true);
    EXPECT_FALSE(done.load());
    tracker.set_paused(job_permit, false);
    // The result is a plain variable, so the thread must have ended before it is read.
    waiter.join();
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(flag_when_done.load());
}

TEST_F(StatusPause, TheJobsEndReleasesWaiters) {
    auto job = hold_job_permit();
    tracker.set_paused(job_permit, true);
    pushes.clear();
    std::jthread waiter([&] { EXPECT_TRUE(tracker.wait_if_paused().has_value()); });
    // This needs no permit and wakes the waiter like a resume does, but it pushes nothing, as the
    // last check shows.
    tracker.clear_pause_flag();
    waiter.join();
    EXPECT_FALSE(tracker.is_paused());
    EXPECT_EQ(pushes.count(), 0u);
}

TEST_F(StatusPause, ACancelledWaitFails) {
    auto job = hold_job_permit();
    tracker.set_paused(job_permit, true);

    runtime::CancelToken cancel;
    std::atomic<bool> done{false};
    // A default Result<void> is a success, so the failure checked below can only come from the
    // wait.
    Result<void> result;
    std::jthread waiter([&] {
        result = tracker.wait_if_paused(cancel);
        done = true;
    });
    EXPECT_FALSE(done.load());
    cancel.cancel();
    waiter.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ErrorRecord::from_code("UPDATE_DOWNLOAD"));
    // Cancelling ends this one wait and leaves the flag alone; the job stays paused for other
    // waiters.
    EXPECT_TRUE(tracker.is_paused());

    // Already cancelled: it does not wait at all.
    EXPECT_FALSE(tracker.wait_if_paused(cancel).has_value());
}

}  // namespace
}  // namespace marlin::updater::status_test
