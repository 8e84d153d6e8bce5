/*
 * Drives one updater by hand and checks its JSON snapshots, the progress events it emits and the
 * rule for when a check is due. The fixture builds the updater on first use and returns the same
 * one for the rest of a test, so state carries over from step to step. Time moves when a test
 * advances the fake clock, or is passed straight to is_check_due as a reading. A test must set the
 * server's answer before it triggers a check that reads it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "self_update_harness.hpp"

namespace marlin::self_update {
namespace {

using Status = SelfUpdateHarness;

// A new updater starts at revision 0. The repeated read guards against a getter that raises the
// revision or posts an event.
TEST_F(Status, StartsIdleAndReadingItChangesNothing) {
    EXPECT_EQ(json_of(updater().status()),
              R"({"revision":0,"phase":"idle","version":null,"downloaded":0,"total":null,"error":null})");
    (void)updater().status();
    EXPECT_TRUE(payloads().empty());
    // Taking the package while idle gives an empty result rather than an error.
    EXPECT_FALSE(updater().take_ready_package().has_value());
}

// The steps share one updater, so each expected record depends on all the steps before it. A row's
// revision is its index plus one, and a step added in the middle shifts the later revisions.
TEST_F(Status, EachChangeRaisesTheRevisionByOneAndEmitsOnce) {
    SelfUpdater& u = updater();
    const ErrorRecord network = ErrorRecord::from_code("LAUNCHER_UPDATE_NETWORK");
    const ErrorRecord install = ErrorRecord::from_code("LAUNCHER_UPDATE_INSTALL");
    struct Step {
        std::function<SelfUpdateStatus()> change;
        std::string_view json;
    };
    // An error keeps the figures reached so far (300 of 900 at revision 4), while the check that
    // follows wipes version, counts and error. Setting an unknown total at revision 8 alters no
    // other field, yet still counts as a change with its own revision and event.
    const std::vector<Step> steps = {
        {[&] { return u.mark_downloading("0.2.0"); },
         R"({"revision":1,"phase":"downloading","version":"0.2.0","downloaded":0,"total":null,"error":null})"},
        {[&] { return u.set_total(900); },
         R"({"revision":2,"phase":"downloading","version":"0.2.0","downloaded":0,"total":900,"error":null})"},
        {[&] { return u.set_downloaded(300); },
         R"({"revision":3,"phase":"downloading","version":"0.2.0","downloaded":300,"total":900,"error":null})"},
        {[&] { return u.mark_error(network); },
         R"({"revision":4,"phase":"error","version":"0.2.0","downloaded":300,"total":900,"error":{"code":"LAUNCHER_UPDATE_NETWORK","message":"No pudimos descargar la actualización del launcher. Puedes seguir usando esta versión o reintentar.","offline":false}})"},
        // A check starts from a clean record.
        {[&] { return u.mark_checking(); },
         R"({"revision":5,"phase":"checking","version":null,"downloaded":0,"total":null,"error":null})"},
        {[&] { return u.mark_current(); },
         R"({"revision":6,"phase":"current","version":null,"downloaded":0,"total":null,"error":null})"},
        {[&] { return u.mark_downloading("0.3.0"); },
         R"({"revision":7,"phase":"downloading","version":"0.3.0","downloaded":0,"total":null,"error":null})"},
        {[&] { return u.set_total(std::nullopt); },
         R"({"revision":8,"phase":"downloading","version":"0.3.0","downloaded":0,"total":null,"error":null})"},
        {[&] { return u.set_downloaded(12); },
         R"({"revision":9,"phase":"downloading","version":"0.3.0","downloaded":12,"total":null,"error":null})"},
        {[&] { return u.mark_ready(); },
         R"({"revision":10,"phase":"ready","version":"0.3.0","downloaded":12,"total":null,"error":null})"},
        {[&] { return u.mark_installing(); },
         R"({"revision":11,"phase":"installing","version":"0.3.0","downloaded":12,"total":null,"error":null})"},
        // Back to ready with the failure, the package's figures kept.
        {[&] { return u.mark_ready_with_error(install); },
         R"({"revision":12,"phase":"ready","version":"0.3.0","downloaded":12,"total":null,"error":{"code":"LAUNCHER_UPDATE_INSTALL","message":"No pudimos iniciar la actualización. Revisa los permisos y el espacio libre e inténtalo de nuevo.","offline":false}})"},
        // Installing again clears the earlier failure.
        {[&] { return u.mark_installing(); },
         R"({"revision":13,"phase":"installing","version":"0.3.0","downloaded":12,"total":null,"error":null})"},
    };
    // The same text is expected from three places: the returned status, the status read afterwards
    // and the last event. This catches a change that is stored but not announced, or announced
    // with stale figures.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SelfUpdateStatus returned = steps[i].change();
        EXPECT_EQ(json_of(returned), steps[i].json) << i;
        EXPECT_EQ(updater().status(), returned) << i;
        // One event per change means i + 1 events after step i, so 13 after the last. It is an
        // ASSERT because back() on an empty vector is undefined.
        ASSERT_EQ(payloads().size(), i + 1) << i;
        EXPECT_EQ(payloads().back(), steps[i].json) << i;
    }
}

// No real check runs in this test, as the phases are set directly. A refusal can therefore come
// from the phase alone, not from the gap.
TEST_F(Status, ACheckIsDueOnlyInQuietPhasesAndAfterTheGap) {
    // Phases that forbid a check, whatever the time.
    SelfUpdater& u = updater();
    // The last entry is the phase ready with an error attached. It must still forbid a check,
    // unlike the error phase below.
    for (const auto& enter : std::vector<std::function<void()>>{
             [&] { u.mark_checking(); },
             [&] { u.mark_downloading("0.2.0"); },
             [&] { u.mark_ready(); },
             [&] { u.mark_installing(); },
             [&] { u.mark_ready_with_error(ErrorRecord::from_code("LAUNCHER_UPDATE_INSTALL")); },
         }) {
        enter();
        EXPECT_FALSE(u.is_check_due(clock.now())) << json_of(u.status());
    }
    // Quiet phases with no check yet.
    for (const auto& enter : std::vector<std::function<void()>>{
             [&] { u.mark_current(); },
             [&] { u.mark_error(ErrorRecord::from_code("LAUNCHER_UPDATE_NETWORK")); },
         }) {
        enter();
        // mark_checking ran earlier at this same clock reading, yet a check is due. Entering the
        // checking phase by hand therefore does not start the gap.
        EXPECT_TRUE(u.is_check_due(clock.now()));
    }
    // With no earlier check there is nothing to measure from, so even a reading an hour back is
    // due. Once a check has run, an earlier reading is refused, as the next test shows.
    EXPECT_TRUE(SelfUpdateHarness::updater().is_check_due(clock.now() - std::chrono::hours(1)));
}

TEST_F(Status, TheGapIsCountedInWholeSecondsFromTheLastCheck) {
    // Version 0.1.0 is older than the harness's 0.1.22, so the check offers no update and ends in
    // a quiet phase. After that the gap alone decides.
    server.answer_document(
        test::Reply::json(200, R"({"version":"0.1.0","url":"https://127.0.0.1/x","signature":"s"})"));
    const auto start = clock.now();
    ASSERT_TRUE(updater().check().has_value());
    struct Case {
        std::chrono::nanoseconds after;
        bool due;
    };
    // 59,999 ms counts as 59 whole seconds and is too early, while 60 s is exactly enough. The
    // reading of minus 120 s catches a difference that loses its sign, which would look like a gap
    // long past.
    for (const Case& c : {
             Case{std::chrono::seconds(0), false}, Case{std::chrono::seconds(59), false},
             Case{std::chrono::milliseconds(59'999), false}, Case{std::chrono::seconds(60), true},
             Case{std::chrono::seconds(61), true},
             Case{-std::chrono::seconds(120), false},  // a clock reading before the check
         }) {
        EXPECT_EQ(updater().is_check_due(start + c.after), c.due) << c.after.count();
    }
    // The error phase is quiet too.
    updater().mark_error(ErrorRecord::from_code("LAUNCHER_UPDATE_NETWORK"));
    // Moving to the error phase does not forget the last check, so a failure cannot be retried at
    // once through this path.
    EXPECT_FALSE(updater().is_check_due(start + std::chrono::seconds(59)));
    EXPECT_TRUE(updater().is_check_due(start + std::chrono::seconds(60)));
}

// Counted from the start, requests go out at 0 s, 60 s and 120 s. The calls at 0 s (the second),
// 59 s and 720 s send nothing.
TEST_F(Status, CheckIfDueRunsAtMostOneCheckPerGap) {
    server.answer_document(
        test::Reply::json(200, R"({"version":"0.1.0","url":"https://127.0.0.1/x","signature":"s"})"));
    updater().check_if_due();  // the first is due at once
    updater().check_if_due();
    clock.advance(std::chrono::seconds(59));
    updater().check_if_due();
    EXPECT_EQ(server.document_requests(), 1u);
    // This brings the reading to exactly 60 s after the first check, the earliest moment that is
    // due.
    clock.advance(std::chrono::seconds(1));
    updater().check_if_due();
    EXPECT_EQ(server.document_requests(), 2u);

    // While a package is ready neither path checks.
    server.publish("0.2.0", installer_bytes());
    // The check at 60 s started a new gap, so another full 60 s must pass before the published
    // version can be found.
    clock.advance(std::chrono::seconds(60));
    updater().check_if_due();
    // The phase is read straight after the call, so both the check and the download must have
    // finished inside check_if_due.
    ASSERT_EQ(updater().status().phase, SelfUpdatePhase::ready);
    // Ten minutes is far beyond the gap, so the ready phase is what holds this call back.
    clock.advance(std::chrono::minutes(10));
    updater().check_if_due();
    EXPECT_EQ(server.document_requests(), 3u);
}

}  // namespace
}  // namespace marlin::self_update
