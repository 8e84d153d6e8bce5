// The download phase's scheduling, with scripted two-stage tasks that touch
// no disk: the files taken in plan order however the finishing stages end,
// the bounds on transfers, finishing stages and the queue, the failure that
// wins, retries, a cancel while files wait in the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/updater/download_pipeline.hpp"
#include "support/eventually.hpp"

namespace marlin::updater {
namespace {

using test_support::eventually;

// Opened once; a wait ends when it is open or the token is cancelled.
class Signal {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // True when opened, false when the token was cancelled first.
    bool wait(const runtime::CancelToken& token = runtime::CancelToken::none()) {
        auto registration = token.on_cancel([this] {
            {
                std::lock_guard lock(mutex_);
            }
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_ || token.is_cancelled(); });
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A stage's script: runs in the stage with the item's index and token.
using Script = std::function<Result<void>(std::size_t, const runtime::CancelToken&)>;

Result<void> held_until_cancelled(const runtime::CancelToken& token) {
    Signal never;
    never.wait(token);
    return models::fail(Code::UPDATE_DOWNLOAD);
}

// Tasks of two stages, each running its script; counts what runs.
class ScriptedTasks {
public:
    Script transfer;
    Script finish;
    // Called instead of `finish` the first time an item finishes: a
    // failure it gives sends the item back to a transfer.
    std::function<bool(std::size_t)> retry_once;

    DownloadTask task() {
        return [this](PlanEntry item, GameRoot, const runtime::CancelToken& token) {
            return transfer_stage(std::stoul(item.path), token);
        };
    }

    std::atomic<int> transfers{0}, most_transfers{0}, finishes{0}, most_finishes{0};
    std::atomic<int> transfers_started{0}, finishes_started{0}, finishes_ended{0}, stages_running{0};
    std::vector<std::atomic<int>> transfer_runs = std::vector<std::atomic<int>>(64);

private:
    struct Counted {
        Counted(std::atomic<int>& n, std::atomic<int>& most, std::atomic<int>& running) : n_(n), running_(running) {
            ++running_;
            const int now = ++n_;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
        }
        ~Counted() {
            --n_;
            --running_;
        }
        std::atomic<int>& n_;
        std::atomic<int>& running_;
    };

    Result<DownloadStep> transfer_stage(std::size_t index, const runtime::CancelToken& token) {
        Counted counted(transfers, most_transfers, stages_running);
        ++transfers_started;
        ++transfer_runs[index];
        if (transfer) {
            if (auto ok = transfer(index, token); !ok) return std::unexpected(ok.error());
        }
        return DownloadStep::then(DownloadStep::Stage::finish,
                                  [this, index](const runtime::CancelToken& t) { return finish_stage(index, t); });
    }

    Result<DownloadStep> finish_stage(std::size_t index, const runtime::CancelToken& token) {
        Counted counted(finishes, most_finishes, stages_running);
        ++finishes_started;
        struct Ended {
            std::atomic<int>& n;
            ~Ended() { ++n; }
        } ended{finishes_ended};
        if (retry_once && retry_once(index)) {
            return DownloadStep::then(DownloadStep::Stage::transfer, [this, index](const runtime::CancelToken& t) {
                return transfer_stage(index, t);
            });
        }
        if (finish) {
            if (auto ok = finish(index, token); !ok) return std::unexpected(ok.error());
        }
        return InstalledFile{std::to_string(index), {}};
    }
};

std::vector<PlanEntry> items(std::size_t count) {
    std::vector<PlanEntry> plan;
    for (std::size_t i = 0; i < count; ++i) plan.push_back(PlanEntry{std::to_string(i), 1, std::string(64, 'a'), {}});
    return plan;
}

std::vector<std::string> in_order(std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) paths.push_back(std::to_string(i));
    return paths;
}

// One run on its own thread, so that the test can act while it goes on.
class PipelineRun {
public:
    PipelineRun(ScriptedTasks& tasks, std::size_t count, PipelineLimits limits = {},
                runtime::CancelToken cancel = runtime::CancelToken::none())
        : cancel_(std::move(cancel)),
          task_(tasks.task()),
          result_(std::async(std::launch::async, [this, count, limits] {
              return run_download_pipeline(items(count), task_, nullptr, limits, cancel_, [this](InstalledFile&& f) {
                  std::lock_guard lock(mutex_);
                  taken_.push_back(f.path);
              });
          })) {}

    Result<void> result() { return result_.get(); }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    runtime::CancelToken cancel_;
    DownloadTask task_;
    std::mutex mutex_;
    std::vector<std::string> taken_;
    std::future<Result<void>> result_;
};

std::string code_of(const Result<void>& result) { return result ? "ok" : std::string(code_text(result.error().code)); }

TEST(DownloadPipeline, TakesTheFilesInPlanOrderWhileTheFirstFinishIsHeld) {
    constexpr std::size_t kCount = 12;
    ScriptedTasks tasks;
    Signal release_first;
    tasks.finish = [&](std::size_t index, const runtime::CancelToken&) -> Result<void> {
        if (index == 0) release_first.wait();
        return {};
    };
    PipelineRun run(tasks, kCount);

    // Every other file is transferred and finished beside the held one,
    // and none is taken before it.
    ASSERT_TRUE(eventually([&] { return tasks.finishes_ended.load() == static_cast<int>(kCount) - 1; }));
    EXPECT_EQ(tasks.transfers_started.load(), static_cast<int>(kCount));
    EXPECT_TRUE(run.taken().empty());
    release_first.open();

    EXPECT_EQ(code_of(run.result()), "ok");
    EXPECT_EQ(run.taken(), in_order(kCount));
    EXPECT_LE(tasks.most_transfers.load(), 4);
}

TEST(DownloadPipeline, TransfersStopWhileTheQueueIsFull) {
    constexpr std::size_t kCount = 30;
    const PipelineLimits limits{.transfers = 2, .finishes = 3, .waiting = 2};
    const int bound = static_cast<int>(limits.transfers + limits.finishes + limits.waiting);
    ScriptedTasks tasks;
    Signal release;
    std::atomic<bool> overrun{false};
    tasks.transfer = [&](std::size_t, const runtime::CancelToken&) -> Result<void> {
        // Files started and not yet finished: at most one per slot and per
        // place in the queue.
        if (tasks.transfers_started.load() - tasks.finishes_ended.load() > bound) overrun = true;
        return {};
    };
    tasks.finish = [&](std::size_t, const runtime::CancelToken&) -> Result<void> {
        release.wait();
        return {};
    };
    PipelineRun run(tasks, kCount, limits);

    ASSERT_TRUE(eventually([&] {
        return tasks.finishes.load() == static_cast<int>(limits.finishes) &&
               tasks.transfers_started.load() >= static_cast<int>(limits.finishes + limits.waiting);
    }));
    EXPECT_LE(tasks.transfers_started.load(), bound);
    release.open();

    EXPECT_EQ(code_of(run.result()), "ok");
    EXPECT_EQ(run.taken(), in_order(kCount));
    EXPECT_FALSE(overrun.load());
    EXPECT_LE(tasks.most_transfers.load(), static_cast<int>(limits.transfers));
    EXPECT_LE(tasks.most_finishes.load(), static_cast<int>(limits.finishes));
}

// File 2 fails once file 0 has finished and file 1 is finishing or still
// transferring; every file after 2 is held until it is aborted.
TEST(DownloadPipeline, TheFirstFailureInPlanOrderWinsAndEarlierFinishesRunToTheirEnd) {
    struct Case {
        const char* name;
        // File 1 is still transferring when file 2 fails (else finishing).
        bool second_transferring;
        // What file 1's finish gives once file 2 has failed.
        std::function<Result<void>()> second_finish;
        // File 2's finishing stage throws instead of failing.
        bool third_throws;
        const char* code;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {"an earlier finish that succeeds is taken",
         false,
         [] { return Result<void>{}; },
         false,
         "UPDATE_WRITE",
         {"0", "1"}},
        {"an earlier finish that fails after it wins",
         false,
         [] { return models::fail(Code::UPDATE_PATH); },
         false,
         "UPDATE_PATH",
         {"0"}},
        {"an earlier transfer is aborted", true, [] { return Result<void>{}; }, false, "UPDATE_WRITE", {"0"}},
        {"a finishing stage that throws", false, [] { return Result<void>{}; }, true, "UPDATE_DOWNLOAD", {"0", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr std::size_t kCount = 9;
        ScriptedTasks tasks;
        Signal first_done, second_finishing, third_failed;
        tasks.transfer = [&](std::size_t index, const runtime::CancelToken& token) -> Result<void> {
            if (index == 1 && c.second_transferring) return held_until_cancelled(token);
            if (index == 2) {
                first_done.wait();
                if (!c.second_transferring) second_finishing.wait();
            }
            if (index > 2) return held_until_cancelled(token);
            return {};
        };
        tasks.finish = [&](std::size_t index, const runtime::CancelToken&) -> Result<void> {
            if (index == 0) {
                first_done.open();
                return {};
            }
            if (index == 1) {
                second_finishing.open();
                third_failed.wait();
                return c.second_finish();
            }
            third_failed.open();
            if (c.third_throws) throw std::runtime_error("stage failed");
            return models::fail(Code::UPDATE_WRITE);
        };
        PipelineRun run(tasks, kCount);

        EXPECT_EQ(code_of(run.result()), c.code);
        EXPECT_EQ(run.taken(), c.taken);
        // Nothing outlives the run.
        EXPECT_EQ(tasks.stages_running.load(), 0);
    }
}

TEST(DownloadPipeline, AFileTriedAgainIsTransferredAgainAndTakenInItsPlace) {
    constexpr std::size_t kCount = 6;
    ScriptedTasks tasks;
    std::vector<std::atomic<bool>> retried(kCount);
    tasks.retry_once = [&](std::size_t index) { return index == 1 && !retried[index].exchange(true); };
    PipelineRun run(tasks, kCount);

    EXPECT_EQ(code_of(run.result()), "ok");
    EXPECT_EQ(run.taken(), in_order(kCount));
    EXPECT_EQ(tasks.transfer_runs[1].load(), 2);
    EXPECT_EQ(tasks.transfer_runs[2].load(), 1);
}

// A cancel while one finish holds the only slot and other files wait
// behind it: the queued files are never finished, nothing is taken, and the
// run ends once the held stage has.
TEST(DownloadPipeline, ACancelStopsTheQueue) {
    constexpr std::size_t kCount = 10;
    ScriptedTasks tasks;
    std::atomic<bool> first_held{false};
    tasks.finish = [&](std::size_t index, const runtime::CancelToken& token) -> Result<void> {
        if (index == 0) {
            first_held = true;
            return held_until_cancelled(token);
        }
        return {};
    };
    runtime::CancelToken cancel;
    PipelineRun run(tasks, kCount, PipelineLimits{.transfers = 4, .finishes = 1, .waiting = 3}, cancel);

    // The first file's finish holds the slot (a later file whose transfer
    // ended first may have been finished before it).
    ASSERT_TRUE(eventually(
        [&] { return first_held.load() && tasks.transfers_started.load() >= 4 && tasks.transfers.load() == 0; }));
    const int finishes_before_cancel = tasks.finishes_started.load();
    cancel.cancel();

    EXPECT_EQ(code_of(run.result()), "UPDATE_DOWNLOAD");
    EXPECT_TRUE(run.taken().empty());
    EXPECT_EQ(tasks.finishes_started.load(), finishes_before_cancel);
    EXPECT_EQ(tasks.stages_running.load(), 0);
}

}  // namespace
}  // namespace marlin::updater
