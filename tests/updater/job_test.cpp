// Whole update jobs against a fake channel and fake downloads.
#include <gtest/gtest.h>

#include "core/updater/staging_names.hpp"
#include "tests/updater/job_fixture.hpp"

namespace marlin::updater::job_test {
namespace {

// The first job on a folder without an installed client. Each path is started once, so the
// download count equals the file count, and the job ends with one cache record and the "ready"
// phase, whose action is "play".
TEST_F(JobFixture, FreshInstallDownloadsEverythingAndWritesTheCache) {
    ASSERT_EQ(code_of(run()), "ok");

    expect_installed(client_files());
    EXPECT_EQ(downloads.started_paths().size(), client_files().size());
    // Downloads may overlap in any order, so the peak is checked as a bound and not as an exact
    // number: four at once or fewer.
    EXPECT_LE(downloads.most_running.load(), 4);
    EXPECT_EQ(updater->status.status_snapshot().checkedFiles, client_files().size());
    EXPECT_EQ(cache_files().size(), 1u);
    // The change check fetched the manifest a second time.
    EXPECT_EQ(channel->manifest_fetches, 2);
    EXPECT_FALSE(game.exists(kPlayerConfigFolder));
    EXPECT_FALSE(updater->is_busy());
    const auto last = updater->status.status_snapshot();
    EXPECT_EQ(last.phase, "ready");
    EXPECT_EQ(last.clientAction, "play");
}

// The first run installs the client and writes the record, and the second run relies on it. A file
// answered by the cache still has its metadata read, but its bytes are not hashed. The files
// required in the system folder are hashed again on each such run.
TEST_F(JobFixture, QuickRerunTrustsTheCacheOutsideTheSystemFolder) {
    ASSERT_EQ(code_of(run()), "ok");
    const auto record = test_support::read_all(cache.path() / cache_files().front());
    // The list of started downloads grows over runs. Without this the first install's downloads
    // would still be in it when the second run is checked.
    downloads.started.clear();

    // This run fetches the manifest once, on top of the install's fetch and its change check, so
    // the count ends at 3.
    ASSERT_EQ(code_of(run()), "ok");

    EXPECT_TRUE(downloads.started_paths().empty());
    const auto t = timings();
    EXPECT_EQ(t.cacheHits, 3u);  // data/a.txt, data/b.txt, maps/c.dat
    EXPECT_EQ(t.hashedFiles, kSystemEnRequiredFiles.size());
    EXPECT_EQ(t.metadataFiles, client_files().size());
    // The memo served the manifest: no signature fetch, no check.
    EXPECT_EQ(t.signatureMs, 0.0);
    EXPECT_EQ(t.parseMs, 0.0);
    // Nothing to do: no change check, and the record was left as it was.
    EXPECT_EQ(channel->manifest_fetches, 3);
    EXPECT_EQ(test_support::read_all(cache.path() / cache_files().front()), record);
}

TEST_F(JobFixture, RepairReplacesOnlyTheCorruptedFile) {
    ASSERT_EQ(code_of(run()), "ok");
    downloads.started.clear();
    // With 11 bytes before and after, the size cannot give the damage away. Only hashing the
    // contents can.
    game.file("data/b.txt", "BRAVO BRAVO");  // same size, other bytes

    // A full run sets the cache aside: it hashes each file and counts no cache hit. That is how
    // the changed bytes are found although a record from the install exists.
    ASSERT_EQ(code_of(run({.full = true, .require_files = true})), "ok");

    EXPECT_EQ(downloads.started_paths(), std::vector<std::string>{"data/b.txt"});
    EXPECT_EQ(game.read("data/b.txt"), "bravo bravo");
    EXPECT_EQ(timings().cacheHits, 0u);
    EXPECT_EQ(timings().hashedFiles, client_files().size());
}

TEST_F(JobFixture, ChannelChangingDuringTheJobFailsAfterInstallingAndKeepsNoRecord) {
    // The other manifest is published only to obtain its bytes. The client's own manifest is then
    // put back, so the job starts from it and meets the other one when it asks the channel again.
    auto other = client_files();
    other["data/a.txt"] = "another alpha";
    publish(other);
    const auto next = channel->bytes;
    publish(client_files());
    channel->next_bytes = next;

    EXPECT_EQ(code_of(run()), "UPDATE_CHANGED");

    expect_installed(client_files());
    // The files are in place, yet no record is written, so a later job has no cached digests to
    // rely on for a client that may already be out of date.
    EXPECT_TRUE(cache_files().empty());
    EXPECT_EQ(updater->status.status_snapshot().phase, "error");
    EXPECT_FALSE(updater->is_busy());
}

// A running game matters only when there is something to change. The refusal comes before the
// staging folder is made, so the game folder stays as it was.
TEST_F(JobFixture, RunningGameStopsAJobWithWorkBeforeAnyFileIsTouched) {
    EXPECT_EQ(code_of(run({.game_running = true, .require_files = true})), "UPDATE_GAME_RUNNING");
    EXPECT_TRUE(downloads.started_paths().empty());
    EXPECT_FALSE(game.exists(kStagingFolderName));
    EXPECT_TRUE(cache_files().empty());

    // With nothing to do the same job succeeds.
    ASSERT_EQ(code_of(run()), "ok");
    EXPECT_EQ(code_of(run({.game_running = true, .require_files = true})), "ok");
}

// Both rows find the same work and set the same status. Only the launch check turns that work into
// the error UPDATE_REQUIRED, while a plain assessment returns ok.
TEST_F(JobFixture, AssessmentWithWorkReportsItAndWritesNothing) {
    game.file("data/a.txt", "alpha");
    const struct {
        const char* name;
        JobOptions options;
        std::string code;
    } cases[] = {
        {"assess", {.require_files = true, .assess_only = true}, "ok"},
        {"pre-launch check", {.launch_check = true, .require_files = true, .assess_only = true}, "UPDATE_REQUIRED"},
    };
    // The rows share one game folder. This works only because an assessment writes nothing, so the
    // second row starts from the same state as the first.
    for (const auto& c : cases) {
        EXPECT_EQ(code_of(run(c.options)), c.code) << c.name;
        EXPECT_TRUE(downloads.started_paths().empty()) << c.name;
        EXPECT_TRUE(cache_files().empty()) << c.name;
        EXPECT_FALSE(game.exists(kStagingFolderName)) << c.name;
        EXPECT_FALSE(game.exists("system_en")) << c.name;
        const auto status = updater->status.status_snapshot();
        // No required file exists: a first download, of everything not there.
        EXPECT_EQ(status.clientAction, "download") << c.name;
        EXPECT_EQ(status.phase, "idle") << c.name;
    }
}

// Unlike the quick rerun, which reads the metadata of each file, an assessment of a complete
// client is settled by the record that the install left.
TEST_F(JobFixture, AssessmentOfACompleteClientEndsOnTheCacheAlone) {
    ASSERT_EQ(code_of(run()), "ok");
    ASSERT_EQ(code_of(run({.require_files = true, .assess_only = true})), "ok");
    // Fast path: no file examined, nothing hashed.
    EXPECT_EQ(timings().metadataFiles, 0u);
    EXPECT_EQ(timings().hashedFiles, 0u);
}

TEST_F(JobFixture, RequiredFileMissingFromThePlanIsAManifestError) {
    auto files = client_files();
    // The file is taken out of the manifest, not off the disk, so no download could supply it. The
    // job refuses the manifest before it starts any.
    files.erase("system_en/L2.bin");
    publish(files);
    EXPECT_EQ(code_of(run()), "UPDATE_MANIFEST");
    EXPECT_TRUE(downloads.started_paths().empty());
    // Not required, not checked.
    EXPECT_EQ(code_of(run({})), "ok");
}

TEST_F(JobFixture, ObsoleteFilesAreRemovedAndObsoleteFoldersRefused) {
    game.file("old/gone.txt", "x");
    publish(client_files(), {"old/gone.txt"});
    ASSERT_EQ(code_of(run()), "ok");
    EXPECT_FALSE(game.exists("old/gone.txt"));

    // The manifest itself is acceptable here. Only the disk shows that the obsolete path is a
    // folder, so the job has to look before it removes, and it fails instead of deleting a whole
    // tree.
    game.folder("old/dir");
    publish(client_files(), {"old/dir"});
    EXPECT_EQ(code_of(run()), "UPDATE_PATH");
}

// The second job has no file to download, which shows that cleaning the staging folder does not
// depend on pending work. The ending decides: ".part" and ".raw" files go, other names stay.
TEST_F(JobFixture, LeftoverStagingFilesAreCleanedOthersKept) {
    ASSERT_EQ(code_of(run()), "ok");
    game.file(staging_path("x.part"), "p");
    game.file(staging_path("y.raw"), "r");
    game.file(staging_path("keep.txt"), "k");
    ASSERT_EQ(code_of(run()), "ok");
    EXPECT_FALSE(game.exists(staging_path("x.part")));
    EXPECT_FALSE(game.exists(staging_path("y.raw")));
    EXPECT_TRUE(game.exists(staging_path("keep.txt")));
}

TEST_F(JobFixture, NotEnoughSpaceStopsBeforeAnyDownload) {
    // Ten bytes are too few for any job, since the needed space includes a margin of 1 MiB even
    // when nothing is pending. A query that fails, as below, is reported as UPDATE_WRITE and not
    // as a lack of space.
    updater->free_space = [](const platform::ConfinedRoot&) -> platform::ConfinedResult<std::uint64_t> { return 10; };
    EXPECT_EQ(code_of(run()), "UPDATE_SPACE");
    updater->free_space = [](const platform::ConfinedRoot&) -> platform::ConfinedResult<std::uint64_t> {
        return platform::confined_fail(5);
    };
    EXPECT_EQ(code_of(run()), "UPDATE_WRITE");
    EXPECT_TRUE(downloads.started_paths().empty());
}

// A job the blocking pool never runs still ends: its failure is the final
// status, and the permit is free again only then.
TEST_F(JobFixture, AJobThePoolNeverRunsStillReportsItsEnd) {
    // The token is cancelled before the body is handed over, so the pool drops the job without
    // running it. The updater must already be busy at this point, because the permit is taken
    // before the job is spawned.
    updater->spawn_job = [this](std::function<Result<void>()> body) {
        EXPECT_TRUE(updater->is_busy());
        runtime::CancelToken never;
        never.cancel();
        return runtime::spawn_blocking(std::move(body), never);
    };
    EXPECT_EQ(code_of(run()), "UPDATE_READ");
    EXPECT_FALSE(updater->is_busy());
    // The status updates are delivered through the executor, so its queue is run before the last
    // one is read.
    executor.run_all();
    {
        std::lock_guard lock(pushed_mutex);
        ASSERT_FALSE(pushed.empty());
        const models::UpdateStatus& last = pushed.back();
        EXPECT_EQ(last.phase, "error");
        ASSERT_TRUE(last.error);
        EXPECT_EQ(last.error->code, Code::UPDATE_READ);
        ASSERT_TRUE(last.diagnostics);
    }
    EXPECT_TRUE(downloads.started_paths().empty());

    // With the usual spawning back in place a job succeeds, so the failed one left neither a held
    // permit nor other state behind.
    updater->spawn_job = spawn_job_blocking;
    EXPECT_EQ(code_of(run()), "ok");
}

}  // namespace
}  // namespace marlin::updater::job_test
