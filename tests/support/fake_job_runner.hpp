// An updater stand-in for the callers of update jobs: records each job's
// folder and options, answers a scripted result, and can keep a job
// running until the test lets it end. Like the real one it refuses a job
// with "UPDATE_BUSY" while another runs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/models/error_record.hpp"
#include "core/updater/job_runner.hpp"

namespace marlin::test_support {

class FakeJobRunner final : public updater::JobRunner {
public:
    struct Call {
        std::string root;
        updater::JobOptions options;
        // The low-spec setting as the job found it.
        bool low_spec_textures = false;
    };

    Result<void> start_job(std::string_view root, updater::JobOptions options) override;
    bool is_busy() const noexcept override;
    void set_low_spec_textures(bool enabled) noexcept override;

    // What every later job returns (success at first).
    void set_result(Result<void> result);
    // Later jobs stay inside start_job until release().
    void hold();
    // Waits until a held job is running.
    void wait_until_running();
    // Lets held jobs end, and later ones run through.
    void release();

    // Jobs started (a refused one included), in order.
    std::vector<Call> calls() const;
    bool low_spec_textures() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Result<void> result_;
    bool holding_ = false;
    bool running_ = false;
    bool low_spec_ = false;
    std::vector<Call> calls_;
};

}  // namespace marlin::test_support
