#include "core/updater/download_pipeline.hpp"

#include <map>
#include <optional>
#include <utility>

#include "core/platform/log.hpp"
#include "core/runtime/task_set.hpp"
#include "core/updater/download_step.hpp"
#include "core/updater/log_domain.hpp"

namespace marlin::updater {
namespace {

using Stage = DownloadStep::Stage;

// What one stage of one item gave.
struct Ended {
    std::size_t index;
    Stage stage;
    Result<DownloadStep> outcome;
};

// One stage of one item on a pool thread, under the item's own token (the
// set's token is never used: aborts are per item). What the stage throws
// fails its item.
struct StageTask {
    std::size_t index;
    Stage stage;
    DownloadStep::Next next;
    runtime::CancelToken token;

    Ended operator()(const runtime::CancelToken&) {
        try {
            return Ended{index, stage, next(token)};
        } catch (...) {
            platform::log::caught(kLogDomain, "download stage");
            return Ended{index, stage, std::unexpected(download_error())};
        }
    }
};

// Cancels the items' common token however the run is left, so that no stage
// waits on (a pause, say) while the task set is emptied.
struct AbortOnExit {
    runtime::CancelToken token;
    ~AbortOnExit() { token.cancel(); }
};

class Pipeline {
public:
    Pipeline(std::vector<PlanEntry> items, const DownloadTask& task, const GameRoot& root, const PipelineLimits& limits,
             const runtime::CancelToken& cancel, const std::function<void(InstalledFile&&)>& take)
        : items_(std::move(items)),
          task_(task),
          root_(root),
          limits_(limits),
          cancel_(cancel),
          take_(take),
          tokens_(items_.size(), runtime::CancelToken::none()),
          where_(items_.size(), Where::waiting),
          aborted_(items_.size(), false),
          installed_(items_.size()) {
        if (limits_.transfers == 0) limits_.transfers = 1;
        if (limits_.finishes == 0) limits_.finishes = 1;
    }

    Result<void> run() {
        for (;;) {
            start_finishes();
            start_transfers();
            auto ended = set_.join_next();
            if (!ended) break;
            // Every stage catches what it throws and reports its item, and
            // the set itself is never aborted, so every outcome is a value.
            if (*ended) settle(std::move(**ended));
        }
        if (failure_) return std::unexpected(failure_->second);
        // Only an outcome lost on the way leaves a file untaken.
        if (taken_ != items_.size()) return std::unexpected(download_error());
        return {};
    }

private:
    // Where an item stands.
    enum class Where { waiting, transferring, queued_retry, queued_finish, finishing, ended };

    bool stopped() const noexcept { return failure_.has_value(); }

    void start_finishes() {
        if (cancel_.is_cancelled() && !finishing_.empty()) {
            // A cancelled job starts no queued file: each keeps its download
            // file for the next job.
            fail(finishing_.begin()->first, download_error());
            for (const auto& queued : finishing_) {
                aborted_[queued.first] = true;
                where_[queued.first] = Where::ended;
            }
            finishing_.clear();
            return;
        }
        while (running_finishes_ < limits_.finishes && !finishing_.empty()) {
            auto first = finishing_.begin();
            const std::size_t index = first->first;
            DownloadStep::Next next = std::move(first->second);
            finishing_.erase(first);
            if (aborted_[index]) {
                where_[index] = Where::ended;
                continue;
            }
            where_[index] = Where::finishing;
            ++running_finishes_;
            set_.spawn_blocking(stage_task(index, Stage::finish, std::move(next)));
        }
    }

    void start_transfers() {
        while (!stopped() && running_transfers_ < limits_.transfers && finishing_.size() < limits_.waiting) {
            // A file tried again goes before the files not started yet.
            if (!retrying_.empty()) {
                auto first = retrying_.begin();
                const std::size_t index = first->first;
                DownloadStep::Next next = std::move(first->second);
                retrying_.erase(first);
                spawn_transfer(index, std::move(next));
                continue;
            }
            if (next_ >= items_.size()) return;
            if (cancel_.is_cancelled()) {
                fail(next_, download_error());
                return;
            }
            const std::size_t index = next_++;
            tokens_[index] = items_token_.token.child();
            spawn_transfer(index, [task = &task_, root = root_,
                                   item = std::move(items_[index])](const runtime::CancelToken& token) mutable {
                return (*task)(std::move(item), std::move(root), token);
            });
        }
    }

    void spawn_transfer(std::size_t index, DownloadStep::Next next) {
        where_[index] = Where::transferring;
        ++running_transfers_;
        set_.spawn(stage_task(index, Stage::transfer, std::move(next)));
    }

    StageTask stage_task(std::size_t index, Stage stage, DownloadStep::Next next) const {
        return StageTask{index, stage, std::move(next), tokens_[index]};
    }

    void settle(Ended&& ended) {
        --(ended.stage == Stage::transfer ? running_transfers_ : running_finishes_);
        const std::size_t index = ended.index;
        where_[index] = Where::ended;
        if (aborted_[index]) return;
        if (!ended.outcome) {
            fail(index, std::move(ended.outcome.error()));
            return;
        }
        DownloadStep& step = *ended.outcome;
        if (step.done()) {
            installed_[index] = std::move(step.installed());
            take_ready();
            return;
        }
        if (step.stage() == Stage::finish) {
            where_[index] = Where::queued_finish;
            finishing_.emplace(index, step.take_next());
        } else if (stopped()) {
            // Fetching the file again is new network work, which stops
            // after a failure like every transfer.
            aborted_[index] = true;
        } else {
            where_[index] = Where::queued_retry;
            retrying_.emplace(index, step.take_next());
        }
    }

    // The files installed without a gap since the last one taken; never
    // past a failure, whose item is never installed.
    void take_ready() {
        while (taken_ < installed_.size() && installed_[taken_]) {
            take_(std::move(*installed_[taken_]));
            installed_[taken_].reset();
            ++taken_;
        }
    }

    void fail(std::size_t index, ErrorRecord error) {
        if (failure_ && failure_->first <= index) return;
        failure_.emplace(index, std::move(error));
        for (std::size_t i = 0; i < next_; ++i) {
            const bool finishing = where_[i] == Where::queued_finish || where_[i] == Where::finishing;
            if (i > index || (!finishing && where_[i] != Where::ended)) abort(i);
        }
        retrying_.clear();
    }

    void abort(std::size_t index) {
        if (aborted_[index]) return;
        aborted_[index] = true;
        tokens_[index].cancel();
    }

    std::vector<PlanEntry> items_;
    const DownloadTask& task_;
    const GameRoot& root_;
    PipelineLimits limits_;
    const runtime::CancelToken& cancel_;
    const std::function<void(InstalledFile&&)>& take_;

    // The set is emptied after the items' token was cancelled: it is
    // declared first, so it is dropped last.
    runtime::TaskSet<Ended> set_;
    AbortOnExit items_token_{cancel_.child()};
    std::vector<runtime::CancelToken> tokens_;
    std::vector<Where> where_;
    std::vector<bool> aborted_;
    std::vector<std::optional<InstalledFile>> installed_;
    // Queued stages, the earliest item first.
    std::map<std::size_t, DownloadStep::Next> finishing_;
    std::map<std::size_t, DownloadStep::Next> retrying_;
    std::size_t running_transfers_ = 0;
    std::size_t running_finishes_ = 0;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    std::optional<std::pair<std::size_t, ErrorRecord>> failure_;
};

}  // namespace

Result<void> run_download_pipeline(std::vector<PlanEntry> items, const DownloadTask& task, const GameRoot& root,
                                   const PipelineLimits& limits, const runtime::CancelToken& cancel,
                                   const std::function<void(InstalledFile&&)>& take) {
    if (items.empty()) return {};
    return Pipeline(std::move(items), task, root, limits, cancel, take).run();
}

}  // namespace marlin::updater
