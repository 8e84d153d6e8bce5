// The download phase of a job: every pending file through its task's
// stages, the transfers in a few slots, the disk work (flush, check, move
// into place) in a bounded pool beside them, and the installed files taken
// in plan order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/models/error_record.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/download_plan_entry.hpp"
#include "core/updater/installed_file.hpp"
#include "core/updater/job_services.hpp"

namespace marlin::updater {

struct PipelineLimits {
    // Stages that talk to the network at once.
    std::size_t transfers = 4;
    // Stages that wait on the disk at once. Flushes of many small files
    // share the file system's journal commits, so many more of them in
    // flight than there are transfers finish sooner in all (measured with
    // the install benchmark: 1 flush at a time takes five times as long as
    // 16, and beyond 32 nothing more is gained).
    std::size_t finishes = 32;
    // Finishing stages waiting for a slot before the transfers stop taking
    // new files: what bounds the open download files while the disk lags.
    std::size_t waiting = 16;
};

// Runs download_task's stages for every item: transfer stages at most
// `limits.transfers` at once and new items started in plan order, finishing
// stages at most `limits.finishes` at once (the one earliest in the plan
// first); no new item starts while `limits.waiting` finishing stages wait
// for a slot. Each installed file is handed to `take` in plan order, on the
// calling thread.
//
// At the first failure no new stage starts, every transfer stage and every
// finishing stage of a later item is aborted through its token, and the
// finishing stages of earlier items still run to their end: what a run of
// one file at a time would have reached before the failure is installed and
// taken. The failure returned is the first in plan order among the items
// that were not aborted (an aborted item's outcome is the abort's doing). A
// cancelled `cancel` reaches every stage through its token and starts
// nothing more, not even a queued finishing stage; the run fails with
// "UPDATE_DOWNLOAD" unless a failure came first. A stage that throws fails
// its item with "UPDATE_DOWNLOAD". Returns once every started stage has
// ended.
Result<void> run_download_pipeline(std::vector<PlanEntry> items, const DownloadTask& task, const GameRoot& root,
                                   const PipelineLimits& limits, const runtime::CancelToken& cancel,
                                   const std::function<void(InstalledFile&&)>& take);

}  // namespace marlin::updater
