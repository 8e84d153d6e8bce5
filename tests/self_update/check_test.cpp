/*
 * Runs SelfUpdater against a local fake release server and follows a check from the release
 * document through the installer download to the signature check. The harness supplies the server,
 * the settings, a clock that the test moves and the status events published so far. Each test sets
 * the server's answers, calls check() and compares the returned status with the events and request
 * counts. Together they fix which error code belongs to which stage. A verified package stays in
 * the updater until it is taken, and until then a new check downloads nothing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/self_update/installer_download.hpp"
#include "self_update_harness.hpp"
#include "support/eventually.hpp"

namespace marlin::self_update {
namespace {

using test::FakeLauncherApi;
using test::Reply;
using Check = SelfUpdateHarness;

// Older than the installed version, so a check that reads it ends after one request and the url is
// not fetched.
constexpr std::string_view kNotNewer = R"({"version":"0.1.0","url":"https://127.0.0.1/x","signature":"s"})";

TEST_F(Check, ANewerReleaseIsDownloadedVerifiedAndKeptReady) {
    const std::string bytes = installer_bytes();
    server.publish("0.2.0", bytes);
    const auto status = updater().check();
    ASSERT_TRUE(status.has_value()) << status.error().code;
    const std::string size = std::to_string(bytes.size());
    // The revision counts published statuses, so 5 matches the five events below. Comparing the
    // text also fixes the field names, their order and null for an absent error.
    EXPECT_EQ(json_of(*status), R"({"revision":5,"phase":"ready","version":"0.2.0","downloaded":)" + size +
                                    R"(,"total":)" + size + R"(,"error":null})");
    EXPECT_EQ(updater().status(), *status);
    // checking; downloading with the version; the total; the final count
    // (the clock stood still, so no count in between); ready.
    EXPECT_EQ(payloads(),
              (std::vector<std::string>{
                  R"({"revision":1,"phase":"checking","version":null,"downloaded":0,"total":null,"error":null})",
                  R"({"revision":2,"phase":"downloading","version":"0.2.0","downloaded":0,"total":null,"error":null})",
                  R"({"revision":3,"phase":"downloading","version":"0.2.0","downloaded":0,"total":)" + size +
                      R"(,"error":null})",
                  R"({"revision":4,"phase":"downloading","version":"0.2.0","downloaded":)" + size + R"(,"total":)" +
                      size + R"(,"error":null})",
                  json_of(*status),
              }));
    const auto requests = server.api().requests();
    // One request for the document and one for the installer, in that order; the document is asked
    // for without credentials.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/launcher/self-update");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].target, test_support::FakeReleaseServer::installer_path("0.2.0"));
    // Taking the package hands over the verified bytes together with the release they belong to.
    const auto package = updater().take_ready_package();
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(std::string(package->installer.begin(), package->installer.end()), bytes);
    EXPECT_EQ(package->release.version_text(), "0.2.0");
}

TEST_F(Check, NoNewerReleaseIsCurrent) {
    // Versions compare by number and not as text: 0.1.9 is older than 0.1.22 because 9 < 22. A
    // leading v is ignored, and 0.1.22-rc.2 ranks below the 0.1.22 release.
    for (std::string_view version : {"0.1.22", "v0.1.22", "0.1.9", "0.1.22-rc.2"}) {
        server.answer_document(Reply::json(
            200, test_support::FakeReleaseServer::document(version, server.installer_url("0.1.22"), "unused")));
        const auto status = updater().check();
        ASSERT_TRUE(status.has_value()) << version;
        EXPECT_EQ(status->phase, SelfUpdatePhase::current) << version;
        EXPECT_EQ(status->version, std::nullopt);
    }
    EXPECT_EQ(phases(),
              (Phases{"checking", "current", "checking", "current", "checking", "current", "checking", "current"}));
    // The comparison comes before the download, so neither the address nor the signature text of
    // these documents is put to use.
    EXPECT_EQ(server.installer_requests(), 0u);
}

TEST_F(Check, AVPrefixedVersionIsShownAndFetchedWithout) {
    // The third argument is the version as written in the document, while the installer is served
    // under the plain 0.2.0. A request that kept the v would miss it.
    server.publish("0.2.0", installer_bytes(), "v0.2.0");
    const auto status = updater().check();
    ASSERT_TRUE(status.has_value()) << status.error().code;
    EXPECT_EQ(status->version, "0.2.0");
    EXPECT_EQ(server.installer_requests(), 1u);
}

TEST_F(Check, APreReleaseOfAHigherPatchCountsAsNewer) {
    // The patch number decides first: 23 > 22, so the pre-release suffix does not hold the update
    // back.
    server.publish("0.1.23-beta.1", installer_bytes());
    const auto status = updater().check();
    ASSERT_TRUE(status.has_value()) << status.error().code;
    EXPECT_EQ(status->phase, SelfUpdatePhase::ready);
    EXPECT_EQ(status->version, "0.1.23-beta.1");
}

TEST_F(Check, AReadyPackageAnswersWithoutARequest) {
    server.publish("0.2.0", installer_bytes());
    const auto first = updater().check();
    ASSERT_TRUE(first.has_value());
    // Remembered so that the second check can be shown to publish nothing; it returns the stored
    // status with the same revision.
    const std::size_t events = payloads().size();
    const auto again = updater().check();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(payloads().size(), events);
    EXPECT_EQ(server.api().request_count(), 2u);
}

TEST_F(Check, ASecondCheckMeanwhileIsBusyAndChangesNothing) {
    // The stalled answer keeps the first check inside its document request until the gate opens.
    auto gate = std::make_shared<test::Gate>();
    server.answer_document(FakeLauncherApi::stall(Reply::json(200, std::string(kNotNewer)), gate));
    SelfUpdater& u = updater();  // made before a second thread can reach it
    std::thread first([&] { EXPECT_TRUE(u.check().has_value()); });
    // Once the request has arrived, the first check is surely under way. Without this wait the
    // main thread could get in first and be the one that is accepted.
    ASSERT_TRUE(server.api().wait_for_requests(1));
    const SelfUpdateStatus during = updater().status();
    EXPECT_EQ(during.phase, SelfUpdatePhase::checking);
    EXPECT_EQ(code_of(updater().check()), "LAUNCHER_UPDATE_BUSY");
    // An equal status, including its revision, and a single event show that the refusal left no
    // trace for observers.
    EXPECT_EQ(updater().status(), during);
    EXPECT_EQ(payloads().size(), 1u);
    // The refused check did not move the last-check time: only the first
    // one's counts.
    gate->open();
    first.join();
    // The clock has not moved since the first check, so exactly 60 seconds have now passed, and
    // that is enough for the next one to be due.
    clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(updater().is_check_due(clock.now()));
    EXPECT_EQ(server.api().request_count(), 1u);
}

TEST_F(Check, AnyFailureOfTheReleaseRequestIsANetworkFailure) {
    // Whatever goes wrong with this request gives one code: a bad status, an unfollowed redirect,
    // an unreadable or oversized body, or a lost connection. The oversized document is 1'048'577
    // bytes, one more than 1024 * 1024.
    const std::vector<std::pair<std::string_view, Reply>> replies = {
        {"server error", FakeLauncherApi::error(500, "SERVICE_UNAVAILABLE")},
        {"not found", Reply::text(404, "no")},
        {"unauthorised", FakeLauncherApi::error(401, "SESSION_EXPIRED")},
        {"redirect", Reply::redirect(302, "https://127.0.0.1:1/elsewhere")},
        {"not JSON", Reply::text(200, "<html>")},
        {"truncated JSON", Reply::json(200, R"({"version":"0.2.0")")},
        {"over 1 MiB", FakeLauncherApi::json_of_size(200, R"({"version":"0.2.0"})", 1'048'577)},
        {"dropped", FakeLauncherApi::drop_after(Reply::json(200, R"({"version":"0.2.0"})"), 3)},
    };
    for (const auto& [why, reply] : replies) {
        server.answer_document(reply);
        const auto status = updater().check();
        ASSERT_FALSE(status.has_value()) << why;
        EXPECT_EQ(status.error().code, Code::LAUNCHER_UPDATE_NETWORK) << why;
        EXPECT_EQ(updater().status().phase, SelfUpdatePhase::error) << why;
        // The stored error equals the returned one, so a caller that only reads the status learns
        // the same reason.
        EXPECT_EQ(updater().status().error, status.error()) << why;
        clock.advance(std::chrono::seconds(60));
    }
    EXPECT_EQ(server.installer_requests(), 0u);
    // A document of exactly 1 MiB is read.
    server.answer_document(FakeLauncherApi::json_of_size(200, kNotNewer, 1'048'576));
    EXPECT_EQ(code_of(updater().check()), "ok");
    // Nobody listening at all.
    server.api().stop();
    // A refused connection is reported just like a bad answer.
    EXPECT_EQ(code_of(updater().check()), "LAUNCHER_UPDATE_NETWORK");
}

TEST_F(Check, ABadDocumentOrAddressIsAMetadataFailure) {
    const std::string signature = server.signer().signature_text("x", "version:0.2.0");
    // The same port and path under the name localhost. Origins are compared by name, so another
    // name for the same machine is still refused.
    const std::string other_origin = "https://localhost:" + std::to_string(server.api().port()) +
                                     test_support::FakeReleaseServer::installer_path("0.2.0");
    // Each document arrives intact but cannot be used. The fourth row offers only 0.1.0 and still
    // fails, so the shape is checked before the versions are compared; otherwise that row would
    // end as current.
    const std::vector<std::pair<std::string_view, std::string>> documents = {
        {"no version", R"({"url":"https://127.0.0.1/x","signature":"s"})"},
        {"bad version", test_support::FakeReleaseServer::document("0.2", server.installer_url("0.2"), signature)},
        {"no entry", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://h/x","signature":"s"}}})"},
        {"no url nor platforms, not newer", R"({"version":"0.1.0","signature":"s"})"},
        {"another origin", test_support::FakeReleaseServer::document("0.2.0", other_origin, signature)},
        {"a query", test_support::FakeReleaseServer::document("0.2.0", server.installer_url("0.2.0") + "?", signature)},
        {"another name", test_support::FakeReleaseServer::document("0.2.0", server.installer_url("0.2.1"), signature)},
    };
    for (const auto& [why, document] : documents) {
        server.answer_document(Reply::json(200, document));
        // Events pile up over the loop, so the count before the check marks where this row's
        // events begin.
        const std::size_t before = payloads().size();
        const auto status = updater().check();
        ASSERT_FALSE(status.has_value()) << why;
        EXPECT_EQ(status.error().code, Code::LAUNCHER_UPDATE_METADATA) << why;
        const Phases all = phases();
        // The phase goes from checking straight to error: downloading must not appear for a
        // document that was refused.
        EXPECT_EQ(Phases(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), (Phases{"checking", "error"}))
            << why;
        // The version stays empty even where the document named a valid one, as it is shown only
        // once the whole document is accepted.
        EXPECT_EQ(updater().status().version, std::nullopt) << why;
    }
    EXPECT_EQ(server.installer_requests(), 0u);
}

TEST_F(Check, SettingsTheComponentCannotUseAreAMetadataFailureAfterTheRequest) {
    for (const auto& change : std::vector<std::function<void(SelfUpdateSettings&)>>{
             [](SelfUpdateSettings& s) { s.public_key = "not a key"; },
             [](SelfUpdateSettings& s) { s.public_key += "="; },
             [](SelfUpdateSettings& s) { s.current_version = "v0.1.22"; },
             [](SelfUpdateSettings& s) { s.install_mode = "quiet"; },
         }) {
        // A fresh server for each change makes the request counts start at zero.
        test_support::FakeReleaseServer other;
        // Changes are applied to a copy, so each round has a single bad setting and the fixture's
        // own settings stay intact.
        SelfUpdateSettings changed = settings;
        change(changed);
        other.publish("0.2.0", installer_bytes());
        SelfUpdater updater(other.api().client(), changed, {}, InstallerHandoff(platform::EnvLookup(), starter, exit),
                            clock);
        EXPECT_EQ(code_of(updater.check()), "LAUNCHER_UPDATE_METADATA");
        // The document is requested once although the settings are unusable, so they are judged
        // after the request and before the download.
        EXPECT_EQ(other.document_requests(), 1u);
        EXPECT_EQ(other.installer_requests(), 0u);
    }
}

// One way for the installer download to fail, with the code that the check must report for it.
struct DownloadCase {
    std::string_view why;
    Reply reply;
    std::string_view code;
    // Held by the server until the download's limit runs out.
    bool stalls = false;
};

TEST_F(Check, DownloadFailuresKeepTheVersionAndTheCounts) {
    // The stalled answers run against a short limit; every other one against
    // the usual limit, which a loaded machine's download never reaches.
    const SelfUpdateSettings usual = settings;
    settings.download_timeout = std::chrono::milliseconds(500);
    // Built while the short limit is in force. The settings are restored right afterwards, before
    // updater() is first used in this test, so the two updaters differ in their time limit alone.
    const std::unique_ptr<SelfUpdater> limited = make_updater();
    settings = usual;
    const std::string bytes = installer_bytes(20'000);
    // Signs the full 20'000 bytes, so the document is valid in each case and the failure comes
    // from the download or from the bytes that were served.
    const std::string signature = server.signer().signature_text(bytes, test_support::release_trusted_comment("0.2.0"));
    server.answer_document(
        Reply::json(200, test_support::FakeReleaseServer::document("0.2.0", server.installer_url("0.2.0"), signature)));
    const auto octets = [&](std::string body) { return Reply::text(200, std::move(body), "application/octet-stream"); };
    Reply lying_longer = octets(bytes.substr(0, 10'000));
    // Announces 20'000 bytes but sends 10'000 and then closes the connection, so the client sees
    // the body end early.
    lying_longer.content_length = bytes.size();
    lying_longer.close = true;
    Reply announced_zero = octets("");
    Reply oversize = octets(bytes);
    // Only the header is over the cap; the body stays at 20'000 bytes. The refusal therefore has
    // to come from the announced length.
    oversize.content_length = kMaxInstallerBytes + 1;
    oversize.close = true;
    std::vector<DownloadCase> cases;
    cases.push_back({"not found", Reply::text(404, "no"), "LAUNCHER_UPDATE_NETWORK"});
    cases.push_back({"server error", Reply::text(503, "busy"), "LAUNCHER_UPDATE_NETWORK"});
    cases.push_back({"redirect", Reply::redirect(302, server.installer_url("0.2.0")), "LAUNCHER_UPDATE_NETWORK"});
    // An empty installer is a package failure, whether its length is announced as zero or found
    // out when the connection ends.
    cases.push_back({"Content-Length 0", announced_zero, "LAUNCHER_UPDATE_PACKAGE"});
    cases.push_back(
        {"empty without a length", FakeLauncherApi::close_delimited(octets("")), "LAUNCHER_UPDATE_PACKAGE"});
    cases.push_back({"announced over the cap", oversize, "LAUNCHER_UPDATE_PACKAGE"});
    cases.push_back({"dropped mid-body", FakeLauncherApi::drop_after(octets(bytes), 5'000), "LAUNCHER_UPDATE_NETWORK"});
    cases.push_back(
        {"dropped after the head", FakeLauncherApi::drop_after(octets(bytes), 0), "LAUNCHER_UPDATE_NETWORK"});
    // Nobody opens this gate, so only the 500 ms limit can end the request.
    cases.push_back({"no head within the limit", FakeLauncherApi::stall(octets(bytes), std::make_shared<test::Gate>()),
                     "LAUNCHER_UPDATE_NETWORK", true});
    cases.push_back({"shorter than announced", lying_longer, "LAUNCHER_UPDATE_NETWORK"});
    cases.push_back({"stalled past the limit",
                     FakeLauncherApi::stall_in_body(octets(bytes), 100, std::make_shared<test::Gate>()),
                     "LAUNCHER_UPDATE_NETWORK", true});
    // A complete download of 20'001 bytes passes the size checks and fails at the signature, as
    // the signature covers the 20'000-byte body.
    cases.push_back({"other bytes than signed", octets(installer_bytes(20'001)), "LAUNCHER_UPDATE_SIGNATURE"});
    for (const DownloadCase& c : cases) {
        // Both updaters report to the same event list, which is why the events are cut at the
        // count taken before the check.
        SelfUpdater& checking = c.stalls ? *limited : updater();
        server.answer_installer("0.2.0", c.reply);
        const std::size_t before = payloads().size();
        const auto status = checking.check();
        ASSERT_FALSE(status.has_value()) << c.why;
        EXPECT_EQ(code_text(status.error().code), c.code) << c.why;
        const SelfUpdateStatus after = checking.status();
        EXPECT_EQ(after.phase, SelfUpdatePhase::error) << c.why;
        EXPECT_EQ(after.version, "0.2.0") << c.why;
        const Phases all = phases();
        const Phases these(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The number of events varies because some cases fail before the total is known and others
        // after it. Three is the least: checking, downloading, error. It also makes the access to
        // the second entry valid.
        ASSERT_GE(these.size(), 3u) << c.why;
        EXPECT_EQ(these.front(), "checking") << c.why;
        EXPECT_EQ(these[1], "downloading") << c.why;
        EXPECT_EQ(these.back(), "error") << c.why;
        // No failed download may leave a package behind that could be installed.
        EXPECT_FALSE(checking.take_ready_package().has_value()) << c.why;
    }
    // A length over the cap is refused at the head: no total recorded.
    server.answer_installer("0.2.0", oversize);
    (void)updater().check();
    // The last case of the loop had a total of 20'001, so an empty total also shows that a new
    // check clears the old counts.
    EXPECT_EQ(updater().status().total, std::nullopt);
    EXPECT_EQ(updater().status().downloaded, 0u);
    // A signature failure keeps the counts of the download.
    server.answer_installer("0.2.0", octets(installer_bytes(20'001)));
    (void)updater().check();
    // The length was accepted at the head and recorded before the signature was checked, so it
    // outlives the failure.
    EXPECT_EQ(updater().status().total, 20'001u);
    EXPECT_EQ(updater().status().downloaded, 0u);  // the final count comes only after the check
}

TEST_F(Check, TheInstallerCapIsExactlySixtyFourMebibytes) {
    // One shared body; each answer copies it once, when it is sent.
    const auto full = std::make_shared<const std::string>(installer_bytes(kMaxInstallerBytes));
    // Covers exactly the bytes at the cap, so both full-size downloads can pass the signature
    // check.
    const std::string signature = server.signer().signature_text(*full, test_support::release_trusted_comment("0.2.0"));
    server.answer_document(
        Reply::json(200, test_support::FakeReleaseServer::document("0.2.0", server.installer_url("0.2.0"), signature)));
    // Replaces the installer's handler. Without a length the body ends when the connection closes,
    // so the client can enforce the cap only by counting what arrives.
    const auto serve = [&](bool with_length, bool one_more) {
        server.api().server().on("GET", test_support::FakeReleaseServer::installer_path("0.2.0"),
                                 [full, with_length, one_more](const test::RecordedRequest&) {
                                     Reply reply;
                                     reply.body = *full;
                                     if (one_more) reply.body.push_back('x');
                                     return with_length ? reply : FakeLauncherApi::close_delimited(std::move(reply));
                                 });
    };

    serve(true, false);
    auto status = updater().check();
    ASSERT_TRUE(status.has_value()) << status.error().code;
    EXPECT_EQ(status->downloaded, kMaxInstallerBytes);
    EXPECT_EQ(status->total, kMaxInstallerBytes);
    // Taking the package is needed for the next step too: while one is ready, check() answers from
    // it and would not download again.
    ASSERT_TRUE(updater().take_ready_package().has_value());

    // Without a length the same size passes, and one byte more fails.
    serve(false, false);
    status = updater().check();
    ASSERT_TRUE(status.has_value()) << status.error().code;
    // The total is known only from an announced length, so it stays empty even after a complete
    // download.
    EXPECT_EQ(status->total, std::nullopt);
    ASSERT_TRUE(updater().take_ready_package().has_value());

    serve(false, true);
    // The code is that of the size limit and not that of the signature, although the extra byte
    // would break the signature as well: the cap is applied first.
    EXPECT_EQ(code_of(updater().check()), "LAUNCHER_UPDATE_PACKAGE");
}

TEST_F(Check, ProgressIsReportedAtMostOncePerInterval) {
    const std::string bytes = installer_bytes(200'000);
    server.publish("0.2.0", bytes);
    auto gate = std::make_shared<test::Gate>();
    // publish() has already set up the document and its signature; this replaces only the
    // installer's answer with one that stops after 100'000 of the 200'000 bytes.
    server.answer_installer(
        "0.2.0", FakeLauncherApi::stall_in_body(Reply::text(200, bytes, "application/octet-stream"), 100'000, gate));
    SelfUpdater& u = updater();  // made before a second thread can reach it
    std::thread check([&] { EXPECT_TRUE(u.check().has_value()); });
    // The head has arrived once the total is known; then time passes while
    // the body waits.
    ASSERT_TRUE(test_support::eventually([&] { return updater().status().total.has_value(); }));
    // A single step lets one interval pass. The clock then stands still again, so the rest of the
    // body brings no further report, however many pieces it arrives in.
    clock.advance(std::chrono::milliseconds(100));
    gate->open();
    check.join();
    std::vector<std::uint64_t> counts;
    for (const std::string& payload : payloads()) {
        auto value = json::parse_value(payload);
        counts.push_back(*value->find("downloaded")->get_uint64());
    }
    // checking, downloading, total, one count in between, the final count, ready.
    ASSERT_EQ(counts.size(), 6u);
    // The count in between depends on how the network splits the body, so only its bounds are
    // checked: something was received, and not more than 200'000.
    EXPECT_GT(counts[3], 0u);
    EXPECT_LE(counts[3], bytes.size());
    // The final count is published whether or not an interval has passed.
    EXPECT_EQ(counts[4], bytes.size());
    EXPECT_EQ(phases().back(), "ready");
}

}  // namespace
}  // namespace marlin::self_update
