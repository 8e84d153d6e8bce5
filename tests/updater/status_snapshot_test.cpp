// The snapshot's derived fields: transfer rate, remaining time, the "paused"
// phase and the timing record, on a hand-driven clock.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "status_fixture.hpp"

namespace marlin::updater::status_test {
namespace {

class StatusSnapshot : public StatusFixture {
public:
    // A job in its download phase, 10,000 bytes to fetch.
    void start_download(std::uint64_t total = 10'000) {
        // Kept in a member, so the permit is held until the test ends; without it set_paused would
        // do nothing.
        job = hold_job_permit();
        tracker.install_default_status();
        tracker.status_begin(false, "checking", false);
        tracker.status_downloading(true, 2, total, false);
    }
    // The two numbers go different ways. The change moves the bytes present, and with them the
    // remaining time, and may be negative. The network bytes feed only the rate.
    void receive(std::int64_t change, std::uint64_t network) {
        tracker.add_download_progress(change, network, "system/L2.bin");
    }

    runtime::PermitGuard job;
};

TEST_F(StatusSnapshot, RateIsTheAverageOverTheDownloadPhaseWithoutPausedTime) {
    start_download();
    // The steps build on each other: clock, bytes and pause carry over from one to the next, so
    // they cannot be reordered or run alone.
    const struct {
        const char* step;
        std::function<void(StatusSnapshot&)> act;
        std::uint64_t bytes_per_second;
        std::optional<std::uint64_t> eta;
        const char* phase;
    } script[] = {
        {"0.5 s, 3000 received: no rate in the first second",
         [](StatusSnapshot& f) {
             f.clock.advance(500ms);
             f.receive(3000, 3000);
         },
         0, std::nullopt, "downloading"},
        {"1.0 s", [](StatusSnapshot& f) { f.clock.advance(500ms); }, 3000, 3, "downloading"},  // 7000 / 3000
        {"2.0 s, 1000 more",
         [](StatusSnapshot& f) {
             // 4000 bytes in 2 s give 2000 per second, and the 6000 bytes left take 3 s.
             f.clock.advance(1s);
             f.receive(1000, 1000);
         },
         2000, 3, "downloading"},
        {"a correction takes bytes back but not from the rate", [](StatusSnapshot& f) { f.receive(-1000, 0); }, 2000, 4,
         "downloading"},  // 7000 / 2000 = 3.5, rounded up
        {"2.333 s: rate truncated, time rounded up", [](StatusSnapshot& f) { f.clock.advance(333ms); }, 1714, 5,
         "downloading"},  // 4000 / 2.333 = 1714.5; 7000 / 1714 = 4.08
        {"paused for 10 s",
         [](StatusSnapshot& f) {
             f.tracker.set_paused(f.job_permit, true);
             // While paused there is neither a rate nor a remaining time, however many bytes came
             // in before.
             f.clock.advance(10s);
         },
         0, std::nullopt, "paused"},
        {"resumed: the pause does not lower the rate",
         [](StatusSnapshot& f) { f.tracker.set_paused(f.job_permit, false); }, 1714, 5, "downloading"},
        {"3.0 s active, 2000 more",
         [](StatusSnapshot& f) {
             // 2.333 s and 0.667 s make 3.0 s of active time; the 10 s of the pause are left out.
             f.clock.advance(667ms);
             f.receive(2000, 2000);
         },
         2000, 3, "downloading"},  // 6000 / 3.0; 5000 / 2000 = 2.5
        {"more present than expected: nothing left", [](StatusSnapshot& f) { f.receive(6000, 6000); }, 4000, 0,
         "downloading"},
    };
    for (const auto& s : script) {
        SCOPED_TRACE(s.step);
        // The step acts on this very fixture, and the snapshot is taken afterwards. The rate is
        // worked out when the snapshot is read, so moving the clock alone is enough to change it.
        s.act(*this);
        const UpdateStatus snap = tracker.status_snapshot();
        EXPECT_EQ(snap.bytesPerSecond, s.bytes_per_second);
        EXPECT_EQ(snap.etaSeconds, s.eta);
        EXPECT_EQ(snap.phase, s.phase);
    }
}

TEST_F(StatusSnapshot, PausingTwiceKeepsTheFirstStartAndResumingUnpausedChangesNoClock) {
    start_download();
    clock.advance(1s);
    tracker.set_paused(job_permit, false);  // not paused: no clock changes
    tracker.set_paused(job_permit, true);
    clock.advance(2s);
    // The pause still counts from 1 s. If this call moved its start to 3 s, only 2 s would be
    // taken off and the rate would come out as 8000 / 4 = 2000.
    tracker.set_paused(job_permit, true);
    clock.advance(2s);
    tracker.set_paused(job_permit, false);
    clock.advance(1s);
    receive(8000, 8000);
    // 6 s elapsed, 4 s of them paused.
    EXPECT_EQ(tracker.status_snapshot().bytesPerSecond, 4000u);
}

TEST_F(StatusSnapshot, ARestartedDownloadPhaseCountsAPauseInProgressFromItsStart) {
    start_download();
    tracker.set_paused(job_permit, true);
    clock.advance(5s);
    // The new phase begins 5 s into the pause. Only the part of the pause after this point may be
    // taken off its time, or more would be subtracted than has passed.
    tracker.status_downloading(true, 1, 4000, false);
    clock.advance(3s);
    tracker.set_paused(job_permit, false);
    clock.advance(1s);
    receive(1000, 1000);
    const UpdateStatus snap = tracker.status_snapshot();
    // 4 s since the restart less 3 s paused leave 1 s for 1000 bytes. The 3000 bytes left of the
    // new total of 4000 then take 3 s.
    EXPECT_EQ(snap.bytesPerSecond, 1000u);
    EXPECT_EQ(snap.etaSeconds, 3u);
}

TEST_F(StatusSnapshot, NoRateOutsideAnActiveDownloadOrWithoutBytes) {
    start_download();
    clock.advance(2s);
    // Two seconds have passed, so it is the lack of bytes and not the first-second rule that gives
    // 0. A rate of 0 must also give no remaining time, as there is nothing to divide by.
    EXPECT_EQ(tracker.status_snapshot().bytesPerSecond, 0u);  // nothing received yet
    EXPECT_EQ(tracker.status_snapshot().etaSeconds, std::nullopt);

    receive(4000, 4000);
    EXPECT_EQ(tracker.status_snapshot().bytesPerSecond, 2000u);
    // The bytes and the start time are still there, but outside the download phase they no longer
    // give a rate.
    tracker.status_installing(true);
    EXPECT_EQ(tracker.status_snapshot().bytesPerSecond, 0u);
    EXPECT_EQ(tracker.status_snapshot().etaSeconds, std::nullopt);
}

TEST_F(StatusSnapshot, AHugeByteCountGivesTheLargestRate) {
    start_download(std::numeric_limits<std::uint64_t>::max());
    clock.advance(1s);
    receive(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max());
    // A plain addition would wrap the network count round to 4 and show a tiny rate.
    receive(std::numeric_limits<std::int64_t>::max(), 5);  // the rate's byte count stays at the top
    const UpdateStatus snap = tracker.status_snapshot();
    EXPECT_EQ(snap.bytesPerSecond, std::numeric_limits<std::uint64_t>::max());
    // The two changes make 2^64 - 2 bytes of a total of 2^64 - 1. One byte is left, and its tiny
    // share of a second is rounded up to 1.
    EXPECT_EQ(snap.etaSeconds, 1u);
}

TEST_F(StatusSnapshot, PausedShowsOnlyWhileTheJobIsUnderWay) {
    const struct {
        const char* name;
        std::function<void(StatusTracker&)> reach;
        const char* shown;
    } cases[] = {
        {"checking", [](StatusTracker&) {}, "paused"},
        {"installing", [](StatusTracker& t) { t.status_installing(true); }, "paused"},
        {"ready", [](StatusTracker& t) { t.status_finish(false, {}); }, "ready"},
        {"error", [](StatusTracker& t) { t.mark_changed(); }, "error"},
        {"idle after an assessment",
         [](StatusTracker& t) {
             // Finishing an assessment with an update pending leads back to "idle", which is a
             // resting phase and so must not show as paused.
             t.status_pending(true, 10);
             t.status_finish(true, {});
         },
         "idle"},
    };
    // Held for all cases: each tracker below is told to pause with this permit and would ignore
    // the call if it were free.
    auto guard = hold_job_permit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tracker for each case, so no phase or pause flag is carried over.
        StatusTracker t(pushes.callback(), pushes.executor, clock);
        t.install_default_status();
        t.status_begin(false, "checking", true);
        c.reach(t);
        const std::string stored_phase = t.status_snapshot().phase;
        t.set_paused(job_permit, true);
        EXPECT_EQ(t.status_snapshot().phase, c.shown);
        // Setting the flag pushes in every case, also where the phase does not show it, and the
        // pushed record must agree with the snapshot.
        EXPECT_EQ(pushes.last().phase, c.shown);
        t.set_paused(job_permit, false);
        // The phase is as it was before the pause, so the pause did not overwrite the stored one.
        EXPECT_EQ(t.status_snapshot().phase, stored_phase);
    }
}

TEST_F(StatusSnapshot, CarriesACopyOfTheTimingRecord) {
    // Timings are changed through their own object and not through a status call, yet the next
    // snapshot has to include them.
    tracker.timings().update([](models::UpdateTimings& t) {
        t.hashingMs = 12.5;
        t.hashedFiles = 3;
    });
    const UpdateStatus snap = tracker.status_snapshot();
    ASSERT_TRUE(snap.diagnostics.has_value());
    EXPECT_EQ(snap.diagnostics->hashingMs, 12.5);
    EXPECT_EQ(snap.diagnostics->hashedFiles, 3u);
    EXPECT_EQ(*snap.diagnostics, tracker.timings_snapshot());

    tracker.timings().reset();
    EXPECT_EQ(tracker.timings_snapshot(), models::UpdateTimings{});
}

TEST_F(StatusSnapshot, TheInitialStatusStartsItsClocksWhenInstalled) {
    // A job that starts long after the last push: the throttle counts from
    // the job's start, so an unforced change at once is not pushed.
    start_download();
    // Far beyond the interval. If the throttle still counted from the old push, the touch below
    // would be pushed at once.
    clock.advance(7s);
    tracker.install_default_status();
    UpdateStatus initial;
    // The helper installed run 1, so this second installation is run 2. All other fields, the
    // download's numbers included, are back at their defaults.
    initial.runId = 2;
    EXPECT_EQ(stored(tracker.status_snapshot()), initial);
    pushes.clear();
    tracker.status_touch();
    EXPECT_EQ(pushes.count(), 0u);
    // One nanosecond more than the interval, because a change exactly at its end is still
    // throttled.
    clock.advance(kPushInterval + 1ns);
    tracker.status_touch();
    EXPECT_EQ(pushes.count(), 1u);
}

}  // namespace
}  // namespace marlin::updater::status_test
