// What the owner of an edition's configuration needs of that edition's
// updater to start a job. The updater implements it; tests put a fake in
// its place.
#pragma once

#include <string_view>

#include "core/models/error_record.hpp"
#include "core/updater/job_options.hpp"

namespace marlin::updater {

class JobRunner {
public:
    virtual ~JobRunner() = default;

    // Runs one whole job on the game folder `root` and returns its result;
    // blocks until the job has ended. "UPDATE_BUSY" at once when another
    // job holds the job permit.
    virtual Result<void> start_job(std::string_view root, JobOptions options) = 0;

    // True while a job holds the job permit; may be stale by the time the
    // caller acts, and never makes a concurrent start fail.
    virtual bool is_busy() const noexcept = 0;

    // The edition's low-spec textures setting, copied in before each update
    // or assess job; the job reads it once, when it plans.
    virtual void set_low_spec_textures(bool enabled) noexcept = 0;
};

}  // namespace marlin::updater
