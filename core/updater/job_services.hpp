// What an update job reaches outside the updater: the per-file download
// task, the free-space query and the blocking thread it runs on. Kept as callables so that the job does not
// depend on how files travel, and tests can stand in for both.
#pragma once

#include <cstdint>
#include <functional>

#include "core/models/error_record.hpp"
#include "core/platform/confined_root.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/join_handle.hpp"
#include "core/runtime/spawn.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/download_plan_entry.hpp"
#include "core/updater/download_step.hpp"
#include "core/updater/installed_file.hpp"

namespace marlin::updater {

// Downloads and installs one planned file into `root`: its first stage,
// which gives the installed file or the stage that comes next (a task that
// does everything at once just returns the file). Every stage ends soon once
// `cancel` is cancelled (the job aborts the other downloads at the first
// failure). The first stage runs in one of the job's four transfer slots.
using DownloadTask = std::function<Result<DownloadStep>(PlanEntry, GameRoot, const runtime::CancelToken&)>;

// Bytes available to this user on the game folder's file system.
using FreeSpaceProbe = std::function<platform::ConfinedResult<std::uint64_t>(const platform::ConfinedRoot&)>;

inline platform::ConfinedResult<std::uint64_t> root_free_space(const platform::ConfinedRoot& root) {
    return root.free_space();
}

// Starts a job's body on a blocking thread; the handle tells how it ended,
// also when it never ran.
using JobSpawner = std::function<runtime::JoinHandle<Result<void>>(std::function<Result<void>()>)>;

inline runtime::JoinHandle<Result<void>> spawn_job_blocking(std::function<Result<void>()> body) {
    return runtime::spawn_blocking(std::move(body));
}

}  // namespace marlin::updater
