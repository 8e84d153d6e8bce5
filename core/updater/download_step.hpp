// One download task as a chain of stages: the network part runs in one of
// the job's four transfer slots, the disk part (flush, check, expansion,
// move into place) in its finishing pool, so that a transfer slot never
// waits for the disk. Each stage gives the installed file, or the stage that
// comes next and where it must run.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "core/models/error_record.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/updater/installed_file.hpp"

namespace marlin::updater {

class DownloadStep {
public:
    // Where a stage runs: `transfer` holds one of the transfer slots (it
    // talks to the network), `finish` one of the finishing slots (it waits
    // on the disk).
    enum class Stage { transfer, finish };
    // A stage: called once, with the item's token; ends soon once that is
    // cancelled.
    using Next = std::move_only_function<Result<DownloadStep>(const runtime::CancelToken&)>;

    // The file is installed: nothing comes next. Implicit, so that a task
    // that does everything in one stage returns its file as it is.
    DownloadStep(InstalledFile installed) : installed_(std::move(installed)) {}  // NOLINT(google-explicit-constructor)

    static DownloadStep then(Stage stage, Next next) { return DownloadStep(stage, std::move(next)); }

    bool done() const noexcept { return installed_.has_value(); }
    // Only when done().
    InstalledFile& installed() noexcept { return *installed_; }
    // Only when not done().
    Stage stage() const noexcept { return stage_; }
    Next take_next() noexcept { return std::move(next_); }

private:
    DownloadStep(Stage stage, Next next) : stage_(stage), next_(std::move(next)) {}

    std::optional<InstalledFile> installed_;
    Stage stage_ = Stage::transfer;
    Next next_;
};

}  // namespace marlin::updater
