// The update job: the one road by which an updater verifies, repairs or
// updates a game folder. Its engine is in job_engine.cpp.
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"
#include "core/updater/log_domain.hpp"
#include "core/updater/updater.hpp"

namespace marlin::updater {

namespace {

// Shared by a job's body and its starter, which learns from it whether the
// body reported the end.
struct JobClosing {
    explicit JobClosing(runtime::PermitGuard guard) noexcept : permit(std::move(guard)) {}
    runtime::PermitGuard permit;
    bool closed = false;
};

}  // namespace

Result<void> Updater::start_job(std::string_view root_text, JobOptions options) {
    std::string root(root_text);
    auto permit = job_permit.try_acquire();
    if (!permit) return models::fail(Code::UPDATE_BUSY);

    status.timings().reset();
    const auto started = clock().now();

    status.clear_pause_flag();
    status.begin_job(options.full, options.assess_only);

    // The permit goes back only after the final status. The body closes the
    // job itself, even when nobody waits any longer; should the blocking
    // pool never run it, the job is closed here instead, so that the UI is
    // not left waiting for an end that never comes.
    auto closing = std::make_shared<JobClosing>(std::move(*permit));
    const auto close = [this, options, started, closing](const Result<void>& result) {
        status.clear_pause_flag();
        const auto total = elapsed_ms(started, clock().now());
        status.timings().update([&](models::UpdateTimings& t) { t.totalMs = total; });
        status.status_finish(options.assess_only, result);
        closing->closed = true;
        closing->permit.release();
    };
    auto task = spawn_job([this, root = std::move(root), options, close]() -> Result<void> {
        runtime::CancelToken cancel;
        Result<void> result = models::fail(Code::UPDATE_READ);
        try {
            result = run_job(root, options, cancel);
        } catch (...) {
            platform::log::caught(kLogDomain, "start_job");
            result = models::fail(Code::UPDATE_READ);
        }
        // Anything the engine left running stops now.
        cancel.cancel();
        close(result);
        return result;
    });
    auto outcome = task.join_result();
    if (outcome) return std::move(*outcome);
    const Result<void> failure = models::fail(Code::UPDATE_READ);
    if (!closing->closed) {
        try {
            close(failure);
        } catch (...) {
            closing->permit.release();
        }
    }
    return failure;
}

}  // namespace marlin::updater
