// Each status operation changes exactly its own fields, raises the revision
// by one and pushes when forced.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/models/error_record.hpp"
#include "core/models/manifest_records.hpp"
#include "status_fixture.hpp"

namespace marlin::updater::status_test {
namespace {

using Tracker = StatusTracker;
using Change = std::function<void(UpdateStatus&)>;

// Both the injected errors and the expected ones are built here, so the comparison covers the
// whole error record, not just its code.
ErrorRecord error(std::string_view code) { return ErrorRecord::from_code(code); }

// The other fields keep their defaults. The file count reaches status_set_plan as an argument of
// its own, so the manifest need not list any files.
models::Manifest manifest_of(std::string version) {
    models::Manifest m;
    m.version = std::move(version);
    return m;
}

// Where the job stands before the operation under test.
void nothing(Tracker&) {}
// The defaults are installed before the job begins, in the order a run takes. The later setups
// build on this one.
void job_started(Tracker& t) {
    t.install_default_status();
    t.status_begin(false, "checking", false);
}
void verifying(Tracker& t) {
    job_started(t);
    t.status_set_plan(manifest_of("1.0.0"), 3);
}
// 999 of 1,000 files are checked, so one more check reaches the full count. Cases that reset the
// counters also start here, where stale values would show.
void verifying_all_but_one(Tracker& t) {
    job_started(t);
    t.status_set_plan(manifest_of("1.0.0"), 1000);
    for (int i = 0; i < 999; ++i) t.status_hash_progress();
}
// Leaves 100 of 1,000 bytes present, which is 10 percent, no downloaded file checked, and
// "system/L2.bin" as the current file. The byte cases below count from these 100.
void downloading(Tracker& t) {
    verifying(t);
    t.status_set_current_file("system/l2.exe");
    t.status_downloading(true, 2, 1000, false);
    t.add_download_progress(100, 100, "system/L2.bin");
}
// Two files are to be fetched but the byte total is 0, the case in which a percentage would divide
// by zero.
void downloading_nothing_known(Tracker& t) {
    verifying(t);
    t.status_downloading(true, 2, 0, false);
}
// An assessment stops at the pending offer and never enters the download phase. That waiting offer
// is what lets status_finish end in "idle" and not in "ready".
void assessed_update(Tracker& t) {
    t.install_default_status();
    t.status_begin(false, "checking", true);
    t.status_set_plan(manifest_of("1.0.0"), 3);
    t.status_pending(false, 700);
}

struct Case {
    const char* name;
    void (*setup)(Tracker&);
    std::function<void(Tracker&)> operation;
    // Names just the fields that differ. Since the whole record is compared, an operation that
    // touches an unlisted field fails its row.
    Change expected;  // applied to the record before the operation
    // True when the operation must push at once, even within 100 ms of the last push.
    bool forced;
};

void fresh_run(Tracker& t) { t.install_default_status(); }

const Case kCases[] = {
    // status_begin
    {"begin keeps an update offer", fresh_run, [](Tracker& t) { t.status_begin(false, "update", false); },
     [](UpdateStatus& r) {
         r.phase = "checking";
         r.verificationState = "active";
         // An "update" or "download" offer survives the start of a job. Other actions do not:
         // "play" turns into "verify" in a row below.
         r.clientAction = "update";
         r.verificationMode = "quick";
         r.retryAction = "install";
     },
     true},
    {"begin of an assessment keeps a download offer", fresh_run,
     [](Tracker& t) { t.status_begin(false, "download", true); },
     [](UpdateStatus& r) {
         r.phase = "checking";
         r.verificationState = "active";
         r.clientAction = "download";
         // The last argument marks an assessment and selects "assess" as the retry. The same quick
         // run without it retries with "install".
         r.retryAction = "assess";
     },
     true},
    {"full begin verifies and repairs", fresh_run, [](Tracker& t) { t.status_begin(true, "update", true); },
     [](UpdateStatus& r) {
         r.phase = "checking";
         r.verificationState = "active";
         // A full run overrides both other arguments: the "update" offer is dropped for "verify",
         // and the retry is "repair" although the assessment flag is set.
         r.clientAction = "verify";
         r.verificationMode = "full";
         r.retryAction = "repair";
     },
     true},
    {"begin after play verifies", fresh_run, [](Tracker& t) { t.status_begin(false, "play", false); },
     [](UpdateStatus& r) {
         r.phase = "checking";
         r.verificationState = "active";
         r.clientAction = "verify";
         r.retryAction = "install";
     },
     true},
    // status_set_mode
    {"mode full", job_started, [](Tracker& t) { t.status_set_mode(true); },
     [](UpdateStatus& r) { r.verificationMode = "full"; }, true},
    {"mode quick", job_started, [](Tracker& t) { t.status_set_mode(false); },
     [](UpdateStatus& r) { r.verificationMode = "quick"; }, true},
    // status_set_plan
    {"plan", job_started, [](Tracker& t) { t.status_set_plan(manifest_of("2.4.1"), 7); },
     [](UpdateStatus& r) {
         r.version = "2.4.1";
         // 7 is the count passed in; the manifest here lists no files.
         r.totalFiles = 7;
         r.verificationTotalKnown = true;
         r.verificationStage = "local";
     },
     true},
    // status_set_current_file
    {"current file", verifying, [](Tracker& t) { t.status_set_current_file("system/Núcleo.dll"); },
     [](UpdateStatus& r) { r.currentFile = "system/Núcleo.dll"; }, false},
    // status_hash_progress
    {"first of three checked", verifying, [](Tracker& t) { t.status_hash_progress(); },
     [](UpdateStatus& r) {
         r.checkedFiles = 1;
         // Written as a division and then a multiplication because the doubles are compared
         // exactly, and another order of the same sum may round differently.
         r.percent = 1.0 / 3.0 * 100.0;
     },
     false},
    {"a check without a plan counts against one file", job_started, [](Tracker& t) { t.status_hash_progress(); },
     [](UpdateStatus& r) {
         r.checkedFiles = 1;
         // Without a plan the total is taken as 1, so one check gives 1 / 1 = 100 percent, which
         // is then held down to 99.9.
         r.percent = 99.9;
     },
     false},
    {"the last check stays below 100", verifying_all_but_one, [](Tracker& t) { t.status_hash_progress(); },
     [](UpdateStatus& r) {
         r.checkedFiles = 1000;
         // 1,000 of 1,000 would be 100 percent. That value is kept for status_finish, so a full
         // bar means the job has ended and not just that its files were counted.
         r.percent = 99.9;
     },
     false},
    // status_pending
    {"pending without a client", verifying, [](Tracker& t) { t.status_pending(true, 500); },
     [](UpdateStatus& r) {
         // The first argument says that no client is installed, which makes the offer a download;
         // with false it is an update.
         r.clientAction = "download";
         r.downloadTotalKnown = true;
         r.total = 500;
         r.downloadState = "waiting";
         r.verificationState = "complete";
         r.currentFile.reset();
     },
     true},
    {"pending in an installed client", downloading, [](Tracker& t) { t.status_pending(false, 0); },
     [](UpdateStatus& r) {
         r.clientAction = "update";
         r.downloadTotalKnown = true;
         // A total of 0 still counts as known, so the flag above is what tells "nothing to fetch"
         // from "not yet counted".
         r.total = 0;
         r.downloadState = "waiting";
         r.verificationState = "complete";
         // The setup had named a file, so this row shows that the name is dropped. Phase,
         // downloaded bytes and percent stay as the job left them.
         r.currentFile.reset();
     },
     true},
    // status_downloading
    {"downloading into an empty folder", verifying_all_but_one,
     [](Tracker& t) { t.status_downloading(true, 3, 900, true); },
     [](UpdateStatus& r) {
         r.phase = "downloading";
         r.downloadState = "active";
         r.verificationState = "active";
         r.downloadTotalKnown = true;
         r.verificationStage = "downloaded";
         // The counters start again for a second stage, which checks the downloaded files: 999 of
         // 1,000 becomes 0 of 3. Without the reset the count would exceed its new total.
         r.checkedFiles = 0;
         r.totalFiles = 3;
         r.percent = 0.0;
         r.total = 900;
         r.clientAction = "download";
     },
     true},
    {"downloading into an installed client", verifying, [](Tracker& t) { t.status_downloading(true, 1, 10, false); },
     [](UpdateStatus& r) {
         r.phase = "downloading";
         r.downloadState = "active";
         r.verificationState = "active";
         r.downloadTotalKnown = true;
         r.verificationStage = "downloaded";
         // Checked files and percent are not listed because this setup had checked nothing, so
         // both are already 0.
         r.totalFiles = 1;
         r.total = 10;
         r.clientAction = "update";
     },
     true},
    {"only removals", verifying_all_but_one, [](Tracker& t) { t.status_downloading(true, 0, 0, true); },
     [](UpdateStatus& r) {
         // There is work but no file to fetch, so the download phase is skipped. The file counters
         // keep 999 of 1,000, as no second stage begins, while the percentage returns to 0.
         r.phase = "installing";
         r.downloadState = "complete";
         r.verificationState = "complete";
         r.downloadTotalKnown = true;
         r.percent = 0.0;
         // "update" although the last argument says the folder is empty: that argument matters
         // only when files are to be downloaded.
         r.clientAction = "update";
     },
     true},
    {"nothing to do", verifying_all_but_one, [](Tracker& t) { t.status_downloading(false, 0, 0, false); },
     [](UpdateStatus& r) {
         r.phase = "checking";
         r.downloadState = "complete";
         r.verificationState = "complete";
         r.downloadTotalKnown = true;
         r.percent = 0.0;
         // With no work at all the phase stays "checking" and nothing is offered beyond "verify";
         // "play" has to wait for status_finish.
         r.clientAction = "verify";
     },
     true},
    // status_update_stage
    {"update stage", verifying, [](Tracker& t) { t.status_update_stage(); },
     [](UpdateStatus& r) { r.clientAction = "update"; }, true},
    // status_installing
    {"installing after work", downloading, [](Tracker& t) { t.status_installing(true); },
     [](UpdateStatus& r) {
         // Percent and byte count are not touched, so the bar stays where the download left it.
         r.phase = "installing";
         r.downloadState = "complete";
         r.verificationState = "complete";
         r.currentFile.reset();
     },
     true},
    {"installing without work keeps the phase", verifying, [](Tracker& t) { t.status_installing(false); },
     [](UpdateStatus& r) {
         r.downloadState = "complete";
         r.verificationState = "complete";
         r.currentFile.reset();
     },
     true},
    // status_touch
    {"touch", downloading, [](Tracker& t) { t.status_touch(); }, [](UpdateStatus& r) { r.checkedFiles = 1; }, false},
    // add_download_progress
    {"bytes received", downloading, [](Tracker& t) { t.add_download_progress(150, 150, "system/Core.dll"); },
     [](UpdateStatus& r) {
         // 100 bytes from the setup plus 150 make 250 of 1,000, hence 25 percent.
         r.downloaded = 250;
         r.currentFile = "system/Core.dll";
         r.percent = 25.0;
     },
     false},
    {"all bytes present stays below 100", downloading,
     [](Tracker& t) { t.add_download_progress(900, 900, "system/L2.bin"); },
     [](UpdateStatus& r) {
         r.downloaded = 1000;
         // 100 + 900 reaches the total of 1,000, and the same ceiling applies as for checked
         // files.
         r.percent = 99.9;
     },
     false},
    {"bytes taken back", downloading, [](Tracker& t) { t.add_download_progress(-40, 0, "system/L2.bin"); },
     [](UpdateStatus& r) {
         // A negative change withdraws bytes counted earlier: 100 - 40 leaves 60, and the
         // percentage falls with it.
         r.downloaded = 60;
         r.percent = 60.0 / 1000.0 * 100.0;
     },
     false},
    {"more taken back than present gives 0", downloading,
     [](Tracker& t) { t.add_download_progress(-500, 0, "system/L2.bin"); },
     [](UpdateStatus& r) {
         // 100 - 500 would be -400; the count stops at 0 and does not wrap or go negative.
         r.downloaded = 0;
         r.percent = 0.0;
     },
     false},
    {"the smallest change gives 0", downloading,
     [](Tracker& t) { t.add_download_progress(std::numeric_limits<std::int64_t>::min(), 0, "system/L2.bin"); },
     [](UpdateStatus& r) {
         // The smallest 64-bit value has no positive counterpart, so an implementation that
         // negates the change before subtracting would overflow here.
         r.downloaded = 0;
         r.percent = 0.0;
     },
     false},
    {"no total keeps 0 percent", downloading_nothing_known, [](Tracker& t) { t.add_download_progress(64, 64, "a/b"); },
     [](UpdateStatus& r) {
         // The bytes are counted even though the total is 0, and the percentage is left alone.
         r.downloaded = 64;
         r.currentFile = "a/b";
     },
     false},
    // status_finish
    {"finished well", downloading, [](Tracker& t) { t.status_finish(false, {}); },
     [](UpdateStatus& r) {
         r.phase = "ready";
         // Success sets 100 outright and does not compute it from the bytes; the setup stood at 10
         // percent.
         r.percent = 100.0;
         r.downloadState = "complete";
         r.verificationState = "complete";
         r.clientAction = "play";
     },
     true},
    {"an assessment that found work ends idle", assessed_update, [](Tracker& t) { t.status_finish(true, {}); },
     [](UpdateStatus& r) { r.phase = "idle"; }, true},
    {"an assessment that found nothing ends ready", verifying_all_but_one,
     [](Tracker& t) { t.status_finish(true, {}); },
     [](UpdateStatus& r) {
         // The setup never called status_pending, so no offer is waiting and the client may be
         // played.
         r.phase = "ready";
         r.percent = 100.0;
         r.downloadState = "complete";
         r.verificationState = "complete";
         r.clientAction = "play";
     },
     true},
    {"a pre-launch check that found work", assessed_update,
     [](Tracker& t) { t.status_finish(true, std::unexpected(error("UPDATE_REQUIRED"))); },
     [](UpdateStatus& r) {
         // The error is recorded, yet the phase is "idle" and not "error": work was found, nothing
         // broke, and the "update" offer stays in place.
         r.phase = "idle";
         r.error = error("UPDATE_REQUIRED");
     },
     true},
    {"failed while downloading", downloading,
     [](Tracker& t) { t.status_finish(false, std::unexpected(error("UPDATE_NETWORK"))); },
     [](UpdateStatus& r) {
         r.phase = "error";
         r.error = error("UPDATE_NETWORK");
         // Both states were active in the download phase, so both fail together.
         r.downloadState = "error";
         r.verificationState = "error";
     },
     true},
    {"failed before the download phase", verifying,
     [](Tracker& t) { t.status_finish(false, std::unexpected(error("UPDATE_MANIFEST"))); },
     [](UpdateStatus& r) {
         r.phase = "error";
         r.error = error("UPDATE_MANIFEST");
         // The download state is not listed, because a download that never began cannot have
         // failed.
         r.verificationState = "error";
     },
     true},
    // status_set_initial_action
    {"probe answer", nothing, [](Tracker& t) { t.status_set_initial_action(0, std::string("verify")); },
     [](UpdateStatus& r) { r.clientAction = "verify"; }, true},
    {"probe failure", nothing,
     [](Tracker& t) { t.status_set_initial_action(0, std::unexpected(error("UPDATE_PATH"))); },
     [](UpdateStatus& r) {
         // The answer is taken because its first argument, 0, still fits a tracker without
         // installed defaults. In the two rows below it comes too late and changes no field, but
         // the revision still rises and a push is still made.
         r.clientAction = "verify";
         r.phase = "error";
         r.error = error("UPDATE_PATH");
     },
     true},
    {"probe answer of an earlier run", fresh_run,
     [](Tracker& t) { t.status_set_initial_action(0, std::string("download")); }, [](UpdateStatus&) {}, true},
    {"probe answer after a job", job_started,
     [](Tracker& t) { t.status_set_initial_action(1, std::string("download")); }, [](UpdateStatus&) {}, true},
    // mark_changed
    {"client changed", downloading, [](Tracker& t) { t.mark_changed(); },
     [](UpdateStatus& r) {
         r.phase = "error";
         r.clientAction = "verify";
         // The retry starts with an assessment, since what the job knew about the client no longer
         // holds. The download state keeps its "active".
         r.retryAction = "assess";
         r.verificationState = "error";
         r.error = error("UPDATE_CHANGED");
     },
     true},
};

class StatusOperations : public StatusFixture {};

TEST_F(StatusOperations, EachChangesItsFieldsRaisesTheRevisionAndPushesWhenForced) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new tracker for each row keeps revision and push timing from leaking into the next.
        // The recorder, the executor and the clock are the fixture's and are shared by the rows.
        StatusTracker t(pushes.callback(), pushes.executor, clock);
        c.setup(t);
        // Every unforced change of the operation falls within 100 ms of the
        // setup's last push, so only forced operations push.
        clock.advance(10ms);
        const UpdateStatus before = stored(t.status_snapshot());
        // Clearing first runs what is still posted, so a late push of the setup cannot be counted
        // as one of the operation.
        pushes.clear();

        c.operation(t);

        UpdateStatus expected = before;
        c.expected(expected);
        // Exactly one step, even for rows whose change is empty. An operation built from several
        // others must not raise it twice.
        ++expected.revision;
        const UpdateStatus after = t.status_snapshot();
        EXPECT_EQ(stored(after), expected) << json_of(stored(after));
        if (c.forced) {
            // Must stop the test on failure, because last() reads the back of the list and needs
            // at least one record.
            ASSERT_EQ(pushes.count(), 1u);
            // Compared with the timing record included. The fake clock has not moved since the
            // operation, so the later snapshot reads the same times.
            EXPECT_EQ(pushes.last(), after);
        } else {
            // count() runs the executor before it looks, so a push that was posted but not yet
            // delivered would be caught.
            EXPECT_EQ(pushes.count(), 0u);
        }
    }
}

TEST_F(StatusOperations, ChangeMessageIsTheCatalogues) {
    // Called on a tracker with no defaults installed and no job begun, so marking a change does
    // not depend on either.
    tracker.mark_changed();
    const auto s = tracker.status_snapshot();
    ASSERT_TRUE(s.error.has_value());
    EXPECT_EQ(s.error->message,
              "El cliente o el manifiesto cambió durante la operación. Vuelve a verificar antes de jugar.");
    EXPECT_FALSE(s.error->offline);
}

}  // namespace
}  // namespace marlin::updater::status_test
