// Throttled and forced pushes, the revision and run rules, and the order in
// which records reach the emit callback.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "status_fixture.hpp"
#include "support/eventually.hpp"
#include "support/hand_timer.hpp"

namespace marlin::updater::status_test {
namespace {

class StatusPushes : public StatusFixture {};

TEST_F(StatusPushes, UnforcedChangesPushOnlyOnceTheLastPushIsOlderThan100Ms) {
    // An unforced change right after construction is throttled: building
    // counts as the last push.
    tracker.status_touch();
    EXPECT_EQ(pushes.count(), 0u);

    tracker.status_begin(false, "checking", false);  // forced, at 0 ms
    ASSERT_EQ(pushes.count(), 1u);

    const struct {
        // Measured from the last push that went out, not from the previous step.
        std::chrono::nanoseconds since_last_push;
        bool pushed;
    } steps[] = {
        {0ms, false},        {50ms, false}, {100ms, false},  // "at most 100 ms" still throttles
        {100ms + 1ns, true}, {1ns, false},  {99ms, false},  {250ms, true},
    };
    std::size_t expected = 1;
    auto last_push = clock.now();
    for (const auto& step : steps) {
        // The time is absolute, so throttled steps do not add up: 0, 50 and 100 ms all count from
        // the push at 0 ms. The push at 100 ms + 1 ns is then the base for the next 1 ns, 99 ms
        // and 250 ms.
        clock.advance_to(last_push + step.since_last_push);
        tracker.status_touch();
        if (step.pushed) {
            ++expected;
            // Only a push moves the base. If throttled changes moved it too, a steady stream of
            // them would hold the UI back for good.
            last_push = clock.now();
        }
        EXPECT_EQ(pushes.count(), expected) << step.since_last_push.count() << " ns";
    }
}

TEST_F(StatusPushes, ThrottledChangesStayInTheRecordAndReachTheUiWithTheNextPush) {
    tracker.install_default_status();
    tracker.status_begin(false, "checking", false);
    const std::uint64_t revision = pushes.last().revision;
    // The clock stands still, so all fifty are throttled, yet each one raises the revision and the
    // file count by one.
    for (int i = 0; i < 50; ++i) tracker.status_hash_progress();
    clock.advance(99ms);
    tracker.status_set_current_file("system/l2.exe");
    EXPECT_EQ(pushes.count(), 1u);
    // Fifty hashed files and one change of the current file: 51 revisions that the UI has not seen
    // yet.
    EXPECT_EQ(tracker.status_snapshot().revision, revision + 51);

    // The final report of a job is forced, so its last state is never lost.
    tracker.status_finish(false, {});
    ASSERT_EQ(pushes.count(), 2u);
    const UpdateStatus last = pushes.last();
    // The final report adds one more revision and carries everything held back before it, so the
    // UI jumps from the first record straight to this one.
    EXPECT_EQ(last.revision, revision + 52);
    EXPECT_EQ(last.checkedFiles, 50u);
    EXPECT_EQ(last.currentFile, "system/l2.exe");
    EXPECT_EQ(last.phase, "ready");
    EXPECT_EQ(last, tracker.status_snapshot());
}

TEST_F(StatusPushes, EveryPushIsCountedAndTheRecordCarriesItsOwnCount) {
    // Setting the mode is a forced change, also when the value stays the same, so three calls at
    // the same instant give three pushes.
    for (int i = 0; i < 3; ++i) tracker.status_set_mode(true);
    tracker.status_touch();  // throttled: not counted
    const auto records = pushes.records();
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_TRUE(records[i].diagnostics.has_value());
        // The count is raised before the record is copied, so a record includes itself: the first
        // says 1, the third says 3.
        EXPECT_EQ(records[i].diagnostics->progressEvents, i + 1);
    }
    EXPECT_EQ(tracker.timings_snapshot().progressEvents, 3u);
}

TEST_F(StatusPushes, EachJobStartsItsRunWithRevisionOne) {
    EXPECT_EQ(tracker.status_snapshot().runId, 0u);
    for (std::uint64_t run = 1; run <= 2; ++run) {
        tracker.install_default_status();
        // Installing gives the record a new run number and otherwise the default values, with
        // revision 0. It pushes nothing: the three records below come from the three calls after
        // it.
        const UpdateStatus installed = stored(tracker.status_snapshot());
        UpdateStatus initial;
        initial.runId = run;
        EXPECT_EQ(installed, initial);

        // Begin, plan and finish are all forced, so without moving the clock they give revisions
        // 1, 2 and 3.
        tracker.status_begin(false, "checking", false);
        tracker.status_set_plan(models::Manifest{}, 1);
        tracker.status_finish(false, std::unexpected(ErrorRecord::from_code("UPDATE_NETWORK")));
        const auto records = pushes.records();
        ASSERT_EQ(records.size(), 3u);
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].runId, run);
            EXPECT_EQ(records[i].revision, i + 1);
        }
        // The second pass again expects exactly three records, with run 2 and revisions that
        // restart at 1.
        pushes.clear();
    }
}

TEST_F(StatusPushes, FolderResetStartsANewRunUnlessAJobRuns) {
    // An answered action followed by the error phase gives the reset something to wipe; on a fresh
    // record the comparison below would prove little.
    tracker.status_set_initial_action(0, std::string("verify"));
    tracker.mark_changed();
    pushes.clear();

    tracker.reset_status_for_folder(job_permit);
    ASSERT_EQ(pushes.count(), 1u);
    UpdateStatus initial;
    // The reset raises the run number and pushes at once, so the default record arrives as run 1
    // with revision 1.
    initial.runId = 1;
    initial.revision = 1;
    EXPECT_EQ(stored(pushes.last()), initial);
    // The reset must not keep the permit, or no job could start after a change of folder.
    EXPECT_TRUE(job_permit.is_available());

    // While a job holds the permit nothing changes and nothing is pushed.
    {
        auto job = hold_job_permit();
        tracker.install_default_status();
        tracker.status_begin(false, "checking", false);
        pushes.clear();
        const UpdateStatus running = tracker.status_snapshot();
        tracker.reset_status_for_folder(job_permit);
        EXPECT_EQ(pushes.count(), 0u);
        EXPECT_EQ(tracker.status_snapshot(), running);
        EXPECT_FALSE(job_permit.is_available());
    }
}

TEST_F(StatusPushes, TheCallbackRunsOutsideTheLocksAndMayReadOrChangeTheStatus) {
    std::vector<UpdateStatus> seen;
    std::vector<UpdateStatus> read_back;
    bool changed_once = false;
    // The callback needs the tracker that is still being built, so it goes through a pointer. That
    // pointer is set before the first change, and nothing is delivered earlier.
    StatusTracker* self = nullptr;
    StatusTracker t(
        [&](UpdateStatus s) {
            seen.push_back(s);
            // Reading the snapshot takes the tracker's own locks. If the callback ran with them
            // held, this would hang.
            read_back.push_back(self->status_snapshot());
            if (!changed_once) {
                changed_once = true;
                self->mark_changed();  // pushed after this record, not inside it
            }
        },
        pushes.executor, clock);
    self = &t;
    t.status_set_mode(true);
    // Posted, not called: the callback runs on the executor's thread.
    EXPECT_TRUE(seen.empty());
    // Also delivers the record that the callback adds while the first one is being handled.
    pushes.executor.run_all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].revision, 1u);
    EXPECT_EQ(seen[0].verificationMode, "full");
    EXPECT_EQ(seen[1].revision, 2u);
    EXPECT_EQ(seen[1].phase, "error");
    // The callback reads before it makes its own change, so it still sees revision 1.
    EXPECT_EQ(read_back[0].revision, 1u);
}

TEST_F(StatusPushes, ConcurrentPushesReachTheCallbackOneAtATimeAndNeverOlderAfterNewer) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::mutex mutex;
    std::vector<std::uint64_t> revisions;
    StatusTracker t(
        [&](UpdateStatus s) {
            // A callback that enters while another is still inside finds a count above zero.
            if (inside.fetch_add(1) != 0) overlapped = true;
            // Give other threads the chance to overtake this one.
            std::this_thread::yield();
            {
                // Guards the test's own list, so that overlapping callbacks would show up as a
                // failed check and not as a data race on the vector.
                std::lock_guard lock(mutex);
                revisions.push_back(s.revision);
            }
            inside.fetch_sub(1);
        },
        pushes.executor, clock);

    constexpr int kThreads = 6;
    constexpr int kPerThread = 400;
    {
        // The executor's own thread delivers while the workers still push.
        std::atomic<bool> done{false};
        std::jthread delivering([&] {
            while (!done) pushes.executor.run_all();
        });
        std::vector<std::jthread> workers;
        for (int i = 0; i < kThreads; ++i) {
            workers.emplace_back([&t, i] {
                for (int n = 0; n < kPerThread; ++n) {
                    // Both calls are forced, so each of the 6 x 400 = 2400 changes has to be
                    // pushed; throttling plays no part here.
                    if (n % 2 == 0) {
                        t.status_set_mode(i % 2 == 0);
                    } else {
                        t.mark_changed();
                    }
                }
            });
        }
        // The workers end first and done is set after that. The delivering thread looks only at
        // done, so leaving the block without setting it would wait for that thread forever.
        for (auto& worker : workers) worker.join();
        done = true;
    }
    // Picks up what was posted after the delivering thread's last pass.
    pushes.executor.run_all();
    EXPECT_FALSE(overlapped.load());
    // All 2400 records arrive: pushes that wait for delivery are neither merged nor dropped.
    ASSERT_EQ(revisions.size(), std::size_t{kThreads * kPerThread});
    for (std::size_t i = 1; i < revisions.size(); ++i) {
        ASSERT_LE(revisions[i - 1], revisions[i]) << "push " << i;
    }
    // The last record delivered is the newest one, so the UI does not end on an old state.
    EXPECT_EQ(revisions.back(), std::uint64_t{kThreads * kPerThread});
    EXPECT_EQ(t.timings_snapshot().progressEvents, std::uint64_t{kThreads * kPerThread});
}

// A tracker whose timer the test runs by hand once the clock is there.
class HeldPushes : public ::testing::Test {
public:
    void advance_and_run(runtime::MonotonicClock::time_point to) {
        // The clock moves first, because the timer's work checks the time again and would find the
        // interval still running.
        clock.advance_to(to);
        timer.run_all();
    }

    runtime::FakeMonotonicClock clock;
    Pushes pushes;
    test_support::HandTimer timer;
    // Declared last, so that it is built after the clock, the pushes and the timer it refers to,
    // and destroyed before them.
    StatusTracker tracker{pushes.callback(), pushes.executor, clock, &timer};
};

TEST_F(HeldPushes, TheLastChangeHeldBackReachesTheUiWhenTheIntervalEndsWithNoChangeAfterIt) {
    tracker.begin_job(false, false);
    const auto pushed_at = clock.now();
    ASSERT_EQ(pushes.count(), 1u);
    // The last chunks of a download, then nothing for a while.
    clock.advance(30ms);
    // The first change held back asks the timer for a push. The second one, 20 ms later, finds
    // that request waiting and adds none.
    tracker.add_download_progress(1000, 1000, "system/a.u");
    clock.advance(20ms);
    tracker.add_download_progress(500, 500, "system/b.u");
    EXPECT_EQ(pushes.count(), 1u);
    ASSERT_EQ(timer.due.size(), 1u) << "one push waits for all that is held back";
    // Counted from the last push and not from the held change, so the UI waits one interval at
    // most. The extra 1 ns is needed because a change exactly 100 ms after a push is still
    // throttled.
    EXPECT_EQ(timer.due[0].deadline, pushed_at + kPushInterval + 1ns);

    advance_and_run(pushed_at + kPushInterval + 1ns);
    ASSERT_EQ(pushes.count(), 2u);
    // Both chunks are in the one late push: 1000 + 500 bytes.
    EXPECT_EQ(pushes.last().downloaded, 1500u);
    EXPECT_EQ(pushes.last().revision, tracker.status_snapshot().revision);
    EXPECT_EQ(pushes.last().diagnostics->progressEvents, 2u);
    // Told once: nothing is due any more.
    EXPECT_TRUE(timer.due.empty());

    // The next change held back waits for the next interval again.
    clock.advance(10ms);
    tracker.status_touch();
    ASSERT_EQ(timer.due.size(), 1u);
    // The late push went out 10 ms ago, and the new interval counts from there.
    EXPECT_EQ(timer.due[0].deadline, clock.now() - 10ms + kPushInterval + 1ns);
}

TEST_F(HeldPushes, APushInBetweenTakesTheHeldChangeAlongAndStartsTheIntervalAfresh) {
    tracker.begin_job(false, false);
    const auto begun = clock.now();
    clock.advance(50ms);
    tracker.status_touch();
    // Forced: it carries the touch too.
    clock.advance(40ms);
    tracker.status_set_mode(true);
    ASSERT_EQ(pushes.count(), 2u);
    EXPECT_EQ(pushes.last().checkedFiles, 1u);

    // Held back after that push: its interval ends 100 ms after it, not after the first.
    clock.advance(5ms);
    tracker.status_touch();
    // The work asked for by the first touch comes due now, but the forced push at 90 ms was only
    // 10 ms and 1 ns ago. It must not push, and has to ask the timer again for the rest of the
    // interval.
    advance_and_run(begun + kPushInterval + 1ns);
    EXPECT_EQ(pushes.count(), 2u);
    ASSERT_EQ(timer.due.size(), 1u);
    // 90 ms + 100 ms + 1 ns after the start, where the first request was for 100 ms + 1 ns.
    EXPECT_EQ(timer.due[0].deadline, begun + 90ms + kPushInterval + 1ns);
    advance_and_run(timer.due[0].deadline);
    ASSERT_EQ(pushes.count(), 3u);
    EXPECT_EQ(pushes.last().checkedFiles, 2u);
    EXPECT_TRUE(timer.due.empty());

    // With nothing held back, the timer's work pushes nothing.
    clock.advance(10ms);
    tracker.status_touch();
    // The forced report takes the second touch along, while the timer's request for it is still
    // waiting.
    tracker.status_finish(false, {});
    ASSERT_EQ(pushes.count(), 4u);
    advance_and_run(clock.now() + kPushInterval);
    EXPECT_EQ(pushes.count(), 4u);
}

TEST(HeldPushesOnTheRealClock, ChangesFromSeveralThreadsEndWithTheLastOneTold) {
    Pushes pushes;
    // The real clock: the process timer pushes what is held back.
    StatusTracker tracker(pushes.callback(), pushes.executor);
    tracker.begin_job(false, false);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < kThreads; ++i) {
            workers.emplace_back([&tracker] {
                // One byte at a time: 4 x 500 calls make 2000 bytes, nearly all of them throttled
                // because they come much faster than the interval.
                for (int n = 0; n < kPerThread; ++n) tracker.add_download_progress(1, 1, "system/a.u");
            });
        }
    }
    // The workers were joined at the end of the block above, so no later change can raise this
    // revision.
    const std::uint64_t last = tracker.status_snapshot().revision;
    // The last change was probably held back and is then pushed from the timer's thread, so the
    // test has to poll for it.
    EXPECT_TRUE(test_support::eventually([&] { return pushes.last().revision == last; }));
    EXPECT_EQ(pushes.last().downloaded, std::uint64_t{kThreads * kPerThread});
}

TEST_F(HeldPushes, WorkThatOutlivesItsTrackerDoesNothing) {
    {
        StatusTracker gone(pushes.callback(), pushes.executor, clock, &timer);
        // Throttled, since building the tracker counts as a push, so the timer now holds work for
        // a tracker that is about to go.
        gone.status_touch();
        ASSERT_EQ(timer.due.size(), 1u);
    }
    // The work runs after the tracker's end. It has to notice that and must not touch the
    // destroyed object.
    advance_and_run(clock.now() + kPushInterval + 1ns);
    EXPECT_EQ(pushes.count(), 0u);
}

}  // namespace
}  // namespace marlin::updater::status_test
