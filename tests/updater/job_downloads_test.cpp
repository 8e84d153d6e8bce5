// Downloads of one job: at most four transfers at once beside a bounded
// finishing pool, the first failure aborts the rest; the job permit while a
// job runs and after it failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

#include "core/updater/download_pipeline.hpp"
#include "tests/updater/job_fixture.hpp"

namespace marlin::updater::job_test {
namespace {

// Blocks until the task's token is cancelled.
Result<void> hold_until_cancelled(const runtime::CancelToken& token) {
    // Declared before the registration, so it is destroyed after it and the callback never refers
    // to a dead promise.
    std::promise<void> cancelled;
    auto registration = token.on_cancel([&] { cancelled.set_value(); });
    cancelled.get_future().wait();
    return models::fail(Code::UPDATE_DOWNLOAD);
}

TEST_F(JobFixture, ThirdOfFiveFailingAbortsTheOthers) {
    publish({{"f1", "1"}, {"f2", "22"}, {"f3", "333"}, {"f4", "4444"}, {"f5", "55555"}});
    std::atomic<int> aborted{0};
    downloads.hook = [&](const PlanEntry& item, const runtime::CancelToken& token) -> Result<void> {
        // f1 and f2 come earlier in the plan and hold until the abort, then fail with
        // UPDATE_DOWNLOAD. The job must still report f3's code, the failure that caused the abort.
        if (item.path == "f3") return models::fail(Code::UPDATE_NETWORK);
        auto held = hold_until_cancelled(token);
        ++aborted;
        return held;
    };

    // Empty options instead of run()'s default, which sets require_files: this manifest has none
    // of the required client files.
    EXPECT_EQ(code_of(run({})), "UPDATE_NETWORK");

    const auto started = downloads.started_paths();
    EXPECT_LE(downloads.most_running.load(), 4);
    // f1, f2 and f4 keep their places until the abort, so the only place that could go to f5 is
    // the one f3 frees by failing.
    EXPECT_EQ(std::count(started.begin(), started.end(), "f5"), 0);
    // Every task that began was aborted and had ended before the job did.
    EXPECT_EQ(aborted.load() + 1, static_cast<int>(started.size()));
    // The one added above is f3 itself: with four started, three were aborted. If f3 fails before
    // f4 starts, it is 2 + 1 = 3.
    EXPECT_EQ(downloads.running.load(), 0);
    EXPECT_EQ(downloads.finishing.load(), 0);
    EXPECT_TRUE(cache_files().empty());
    EXPECT_EQ(updater->status.status_snapshot().phase, "error");
}

TEST_F(JobFixture, ManyFilesNeverTransferMoreThanFourAtOnceAndFinishWithinTheirBound) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 24; ++i) files["many/" + std::to_string(i)] = std::string(static_cast<std::size_t>(i + 1), 'x');
    publish(files);
    ASSERT_EQ(code_of(run({})), "ok");
    // Only upper bounds are checked, since how many stages really overlap depends on thread
    // timing.
    EXPECT_LE(downloads.most_running.load(), 4);
    EXPECT_LE(downloads.most_finishing.load(), static_cast<int>(PipelineLimits{}.finishes));
    EXPECT_EQ(downloads.started_paths().size(), files.size());
    expect_installed(files);
    // Every installed file was counted.
    EXPECT_EQ(updater->status.status_snapshot().checkedFiles, files.size());
}

// A finishing stage that fails while an earlier file is still finishing:
// the earlier file is installed and counted first, and the job fails with
// the first failure in plan order.
TEST_F(JobFixture, AFailedFinishStopsTheJobInPlanOrder) {
    struct Case {
        const char* name;
        // What the earlier file's finish gives once the later one failed.
        std::optional<Code> earlier;
        const char* code;
        std::uint64_t counted;
    };
    const Case cases[] = {
        {"the earlier file is installed", std::nullopt, "UPDATE_WRITE", 2},
        {"the earlier file fails after the later one", Code::UPDATE_PATH, "UPDATE_PATH", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the previous case could count as up to date and skip its download; f3
        // would then wait forever for f1's signal.
        std::filesystem::remove_all(game.path());
        std::filesystem::create_directories(game.path());
        publish({{"f1", "1"}, {"f2", "22"}, {"f3", "333"}, {"f4", "4444"}, {"f5", "55555"}});
        // The hooks force one order: f1 begins finishing, f2 enters its finish and waits, f3's
        // transfer ends, f3's finish fails, f2 goes on. A promise can be set only once, so each
        // case makes new ones.
        std::promise<void> first_done, earlier_finishing, later_failed;
        auto first_signal = first_done.get_future().share();
        auto earlier_signal = earlier_finishing.get_future().share();
        auto later_signal = later_failed.get_future().share();
        downloads.hook = [&](const PlanEntry& item, const runtime::CancelToken& token) -> Result<void> {
            if (item.path == "f3") {
                first_signal.wait();
                earlier_signal.wait();
            }
            // f4 and f5 can end only through the abort, so a job that did not cancel them would
            // hang here.
            if (item.path > "f3") return hold_until_cancelled(token);
            return {};
        };
        downloads.finish_hook = [&](const PlanEntry& item, const runtime::CancelToken&) -> Result<void> {
            if (item.path == "f1") first_done.set_value();
            if (item.path == "f2") {
                earlier_finishing.set_value();
                // f2 occupies one finishing place while f3 fails in another, so this needs a pool
                // of at least two.
                later_signal.wait();
                if (c.earlier) return models::fail(*c.earlier);
            }
            if (item.path == "f3") {
                later_failed.set_value();
                return models::fail(Code::UPDATE_WRITE);
            }
            return {};
        };

        // In the second case f3 fails first in time with UPDATE_WRITE, but f2 stands before it in
        // the plan, so UPDATE_PATH is expected.
        EXPECT_EQ(code_of(run({})), c.code);

        const auto finished = downloads.finished_paths();
        EXPECT_EQ(std::count(finished.begin(), finished.end(), "f2"), c.earlier ? 0 : 1);
        EXPECT_EQ(updater->status.status_snapshot().checkedFiles, c.counted);
        EXPECT_EQ(downloads.running.load() + downloads.finishing.load(), 0);
        EXPECT_TRUE(cache_files().empty());
        // The list grows over the cases; f2 from the first would spoil the count of 0 expected in
        // the second.
        downloads.finished.clear();
    }
}

TEST_F(JobFixture, SecondStartWhileAJobRunsIsBusyAndChangesNothing) {
    std::promise<void> entered;
    std::promise<void> go;
    auto go_signal = go.get_future().share();
    std::atomic<bool> first{true};
    downloads.hook = [&](const PlanEntry&, const runtime::CancelToken&) -> Result<void> {
        // Several transfers may run at once. Only one may signal, as a second set_value would
        // throw.
        if (first.exchange(false)) {
            entered.set_value();
            go_signal.wait();
        }
        return {};
    };
    std::promise<Result<void>> outcome;
    std::thread job([&] { outcome.set_value(run()); });
    entered.get_future().wait();

    const auto before = updater->status.status_snapshot();
    // Expectations that carry on after a failure: returning before the join would destroy a
    // joinable thread and end the process.
    EXPECT_TRUE(updater->is_busy());
    EXPECT_EQ(code_of(run()), "UPDATE_BUSY");
    const auto after = updater->status.status_snapshot();
    EXPECT_EQ(after.runId, before.runId);
    EXPECT_EQ(after.phase, before.phase);

    go.set_value();
    job.join();
    EXPECT_EQ(code_of(outcome.get_future().get()), "ok");
    EXPECT_FALSE(updater->is_busy());
}

TEST_F(JobFixture, PermitIsFreeAgainAfterAFailure) {
    downloads.hook = [](const PlanEntry& item, const runtime::CancelToken&) -> Result<void> {
        if (item.path == "data/a.txt") return models::fail(Code::UPDATE_NETWORK);
        return {};
    };
    EXPECT_EQ(code_of(run()), "UPDATE_NETWORK");
    EXPECT_FALSE(updater->is_busy());

    // No task is left running after the failed job, so the hook can be replaced without a lock.
    downloads.hook = nullptr;
    EXPECT_EQ(code_of(run()), "ok");
    expect_installed(client_files());
}

TEST_F(JobFixture, FailuresBeforeTheFolderAlsoReleaseThePermit) {
    channel->signature = std::string(64, '\0');
    EXPECT_EQ(code_of(run()), "UPDATE_SIGNATURE");
    EXPECT_FALSE(updater->is_busy());
    // Both the signature and the path are bad here; the signature error shows that the manifest is
    // checked before the folder.
    EXPECT_EQ(code_of(updater->start_job("relative/path", {})), "UPDATE_SIGNATURE");
    // Signs the manifest again, so the next job gets past the signature and fails on the path.
    publish(client_files());
    EXPECT_EQ(code_of(updater->start_job("relative/path", {})), "UPDATE_PATH");
    EXPECT_FALSE(updater->is_busy());
}

}  // namespace
}  // namespace marlin::updater::job_test
