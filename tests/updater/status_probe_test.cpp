// The first status query: the game folder decides between a download and a
// verification offer, once per run.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/updater/status_probe.hpp"
#include "platform/confined_temp_folder.hpp"
#include "status_fixture.hpp"

namespace marlin::updater::status_test {
namespace {

using confined_test::ConfinedTempFolder;

// The order matters: the probe stops at the first file it finds, and the case with a later link
// relies on l2.exe standing before L2.bin.
constexpr std::array<std::string_view, 3> kRequired = {"system/l2.exe", "system/L2.bin", "system/Core.dll"};

// Builds the whole record as text, so the tests compare field names, field order and default
// values at once. The error is inserted as raw JSON: pass null or a complete object, not a bare
// message. The pushes argument ends up in the timing record, where the tracker counts its own
// pushes.
std::string record_json(std::string_view client_action, std::string_view phase, std::uint64_t revision,
                        std::uint64_t pushes, std::string_view error) {
    return std::string(R"({"clientAction":")") + std::string(client_action) +
           R"(","verificationMode":"quick","retryAction":"assess","diagnostics":)" + zero_timings_json(pushes) +
           R"(,"runId":0,"revision":)" + std::to_string(revision) + R"(,"phase":")" + std::string(phase) +
           R"(","downloadState":"waiting","downloadTotalKnown":false,)"
           R"("verificationState":"waiting","verificationStage":"manifest","verificationTotalKnown":false,)"
           R"("percent":0.0,"currentFile":null,"downloaded":0,"total":0,"bytesPerSecond":0,"etaSeconds":null,)"
           R"("checkedFiles":0,"totalFiles":0,"version":null,"error":)" +
           std::string(error) + "}";
}

// Compared character by character as part of the record, so a change to the wording of this error
// also has to be made here.
constexpr std::string_view kPathErrorJson =
    R"({"code":"UPDATE_PATH","message":"La actualización contiene una ruta no segura o la carpeta usa enlaces. )"
    R"(Elige una copia independiente del cliente.","offline":false})";

TEST(StatusProbe, AnswersFromTheRequiredFiles) {
    ConfinedTempFolder temp;
    // All cases lay out their files in the same temp folder. Each one therefore needs folder names
    // of its own, or it would see what an earlier case left behind.
    const struct {
        const char* name;
        std::function<void(const ConfinedTempFolder&)> lay_out;
        std::optional<std::string> folder;  // relative to the temp folder; none: no folder at all
        // Either the offered action or the exact error. A missing client is a normal answer, while
        // a path that cannot be used is a failure.
        Result<std::string> answer;
    } cases[] = {
        {"no folder", {}, std::nullopt, "download"},
        {"empty folder", [](auto& t) { t.folder("empty"); }, "empty", "download"},
        {"system folder without files", [](auto& t) { t.folder("bare/system"); }, "bare", "download"},
        {"a required path that is a folder", [](auto& t) { t.folder("dir/system/l2.exe"); }, "dir", "download"},
        {"another file only",
         [](auto& t) {
             t.folder("other/system");
             // The system folder alone proves nothing, and neither does a file that is not on the
             // list.
             t.file("other/system/Option.ini");
         },
         "other", "download"},
        {"one required file",
         [](auto& t) {
             t.folder("one/system");
             // Core.dll is the last of the three, so the search must go on past two missing files,
             // and a single match is enough for "verify".
             t.file("one/system/Core.dll", "x");
         },
         "one", "verify"},
        {"found before a later link",
         [](auto& t) {
             t.folder("early/system");
             t.file("early/system/l2.exe");
             // This link would be refused if it were looked at. The probe has its answer from
             // l2.exe by then and does not get this far.
             t.link("early/system/L2.bin", "/etc/hostname");
         },
         "early", "verify"},
        {"a required file that is a link",
         [](auto& t) {
             t.folder("link/system");
             t.file("link/real");
             // The target is a real file inside the same client folder, and the link is still
             // refused: what counts is that it is a link, not where it leads.
             t.link("link/system/l2.exe", t.at("link/real"));
         },
         "link", std::unexpected(ErrorRecord::from_code("UPDATE_PATH"))},
        {"a linked system folder",
         [](auto& t) {
             t.folder("elsewhere");
             t.file("elsewhere/l2.exe");
             t.folder("linked");
             // Here the file itself is real but a folder on the way to it is a link, so each part
             // of the path has to be checked and not just the last one.
             t.link("linked/system", t.at("elsewhere"));
         },
         "linked", std::unexpected(ErrorRecord::from_code("UPDATE_PATH"))},
        {"missing folder", {}, "missing", std::unexpected(ErrorRecord::from_code("UPDATE_PATH"))},
        {"folder is a link",
         [](auto& t) {
             t.folder("target/system");
             t.file("target/system/l2.exe");
             // The given folder is held to the same rule as the paths below it, even though its
             // target contains a required file.
             t.link("via", t.at("target"));
         },
         "via", std::unexpected(ErrorRecord::from_code("UPDATE_PATH"))},
        {"folder is a file", [](auto& t) { t.file("plain"); }, "plain",
         std::unexpected(ErrorRecord::from_code("UPDATE_PATH"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with nothing to lay out have an empty function, and calling that would throw.
        if (c.lay_out) c.lay_out(temp);
        // No folder at all and a folder that does not exist are different inputs: the first gives
        // "download", the second UPDATE_PATH. The absent value must therefore be passed on and not
        // turned into a path.
        const std::optional<std::string> folder =
            c.folder ? std::optional<std::string>(temp.at(*c.folder)) : std::nullopt;
        EXPECT_EQ(probe_client_action_blocking(folder, kRequired), c.answer);
    }
}

class StatusFirstQuery : public StatusFixture {
protected:
    // A new folder for each test, so the name "game" can be used again without leftovers.
    ConfinedTempFolder temp;
};

TEST_F(StatusFirstQuery, InitialSnapshot) {
    EXPECT_EQ(json_of(tracker.status_snapshot()), record_json("checking", "idle", 0, 0, "null"));
}

TEST_F(StatusFirstQuery, EmptyFolderOffersADownload) {
    temp.folder("game");
    const UpdateStatus answer = tracker.status(temp.at("game"), kRequired);
    EXPECT_EQ(json_of(answer), record_json("download", "idle", 1, 1, "null"));
    ASSERT_EQ(pushes.count(), 1u);
    // The caller and the UI get the same record, with the same revision and push count.
    EXPECT_EQ(pushes.last(), answer);
}

TEST_F(StatusFirstQuery, NoFolderOffersADownload) {
    EXPECT_EQ(json_of(tracker.status(std::nullopt, kRequired)), record_json("download", "idle", 1, 1, "null"));
}

TEST_F(StatusFirstQuery, InstalledClientOffersAVerification) {
    temp.folder("game/system");
    // The second file of the list is enough; the first one is missing here.
    temp.file("game/system/L2.bin", "client");
    EXPECT_EQ(json_of(tracker.status(temp.at("game"), kRequired)), record_json("verify", "idle", 1, 1, "null"));
}

TEST_F(StatusFirstQuery, AFailedProbeIsRecordedAndNotRepeated) {
    const std::string folder = temp.at("missing");
    // After a failed probe the action is "verify" and the phase "error", and the record takes one
    // revision and one push like a successful answer.
    const std::string failed = record_json("verify", "error", 1, 1, kPathErrorJson);
    EXPECT_EQ(json_of(tracker.status(folder, kRequired)), failed);

    // The folder appears, but the record is no longer the initial one.
    temp.folder("missing/system");
    temp.file("missing/system/l2.exe");
    // A new probe would now find l2.exe and succeed. The unchanged text, with revision 1, shows
    // that the stored failure was returned.
    EXPECT_EQ(json_of(tracker.status(folder, kRequired)), failed);
    EXPECT_EQ(pushes.count(), 1u);
}

TEST_F(StatusFirstQuery, AnAnswerIsKeptUntilTheFolderIsReset) {
    temp.folder("game");
    EXPECT_EQ(tracker.status(temp.at("game"), kRequired).clientAction, "download");
    temp.folder("game/system");
    temp.file("game/system/l2.exe");
    // The disk would now say "verify", but an answered record is returned without another look at
    // the folder.
    EXPECT_EQ(tracker.status(temp.at("game"), kRequired).clientAction, "download");

    // No job holds the permit here, so the reset goes through and makes the next query probe
    // again.
    tracker.reset_status_for_folder(job_permit);
    const UpdateStatus again = tracker.status(temp.at("game"), kRequired);
    EXPECT_EQ(again.clientAction, "verify");
    EXPECT_EQ(again.runId, 1u);
    // The reset itself pushed revision 1 of run 1; the new answer is revision 2.
    EXPECT_EQ(again.revision, 2u);
}

TEST_F(StatusFirstQuery, AJobStatusIsReturnedWithoutProbing) {
    tracker.install_default_status();
    tracker.status_begin(false, "checking", false);
    pushes.clear();
    const UpdateStatus running = tracker.status_snapshot();
    // The folder does not exist, so a probe would have recorded UPDATE_PATH. Getting the running
    // record back unchanged proves that there was none.
    EXPECT_EQ(tracker.status(temp.at("missing"), kRequired), running);
    EXPECT_EQ(pushes.count(), 0u);
}

TEST_F(StatusFirstQuery, ALateAnswerOnlyRaisesTheRevision) {
    // Two queries at once: the second answer finds the record answered.
    tracker.status_set_initial_action(0, std::string("download"));
    // Compared through stored() because the push count in the timing record goes from 1 to 2 as
    // well, and only the other fields are of interest.
    const UpdateStatus first = stored(tracker.status_snapshot());
    tracker.status_set_initial_action(0, std::string("verify"));
    UpdateStatus expected = first;
    // The first answer wins: "download" stays although the second query said "verify". The late
    // call still counts as a change, so it takes a revision and is pushed.
    expected.revision = 2;
    EXPECT_EQ(stored(tracker.status_snapshot()), expected);
    EXPECT_EQ(pushes.count(), 2u);
}

}  // namespace
}  // namespace marlin::updater::status_test
