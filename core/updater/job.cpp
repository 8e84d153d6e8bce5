// The update job: the one road by which an updater verifies, repairs or
// updates a game folder. Its engine is in job_engine.cpp.
#include <exception>
#include <string>
#include <utility>

#include "core/runtime/spawn.hpp"
#include "core/updater/updater.hpp"

namespace marlin::updater {

Result<void> Updater::start_job(std::string_view root_text, JobOptions options) {
    std::string root(root_text);
    auto permit = job_permit.try_acquire();
    if (!permit) return models::fail("UPDATE_BUSY");

    status.timings().reset();
    const auto started = clock().now();

    status.clear_pause_flag();
    status.begin_job(options.full, options.assess_only);

    // The whole body runs inside one task and owns the permit: it is given
    // back after the final status even when nobody waits any longer.
    auto task = runtime::spawn_blocking(
        [this, root = std::move(root), options, started, permit = std::move(*permit)]() mutable -> Result<void> {
            runtime::CancelToken cancel;
            Result<void> result = models::fail("UPDATE_READ");
            try {
                result = run_job(root, options, cancel);
            } catch (...) {
                result = models::fail("UPDATE_READ");
            }
            // Anything the engine left running stops now.
            cancel.cancel();
            status.clear_pause_flag();
            const auto total = elapsed_ms(started, clock().now());
            status.timings().update([&](models::UpdateTimings& t) { t.totalMs = total; });
            status.status_finish(options.assess_only, result);
            permit.release();
            return result;
        });
    auto outcome = task.join_result();
    if (!outcome) return models::fail("UPDATE_READ");
    return std::move(*outcome);
}

}  // namespace marlin::updater
