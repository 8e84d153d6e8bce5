// The five flags of one update job, chosen by the job's caller.
#pragma once

namespace marlin::updater {

struct JobOptions {
    // Ignore the verification cache: hash every file that has the right
    // size (a repair).
    bool full = false;
    // A client of the edition runs: a job that finds work fails with
    // "UPDATE_GAME_RUNNING" instead of touching files.
    bool game_running = false;
    // The pre-launch check: an assessment that finds work fails with
    // "UPDATE_REQUIRED".
    bool launch_check = false;
    // Every required client file must be planned with a non-zero size.
    bool require_files = false;
    // Verify and report; found work is reported, never done.
    bool assess_only = false;

    friend bool operator==(const JobOptions&, const JobOptions&) = default;
};

}  // namespace marlin::updater
