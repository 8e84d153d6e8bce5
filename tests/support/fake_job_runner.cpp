/*
 * Plays update jobs that a test can freeze midway. start_job waits on the condition variable while
 * holding_ is set, so the usual order is hold, start_job on another thread, wait_until_running,
 * release. The wait gives up the shared mutex, which lets the other methods work during a held
 * job.
 */
#include "support/fake_job_runner.hpp"

namespace marlin::test_support {

Result<void> FakeJobRunner::start_job(std::string_view root, updater::JobOptions options) {
    std::unique_lock lock(mutex_);
    calls_.push_back(Call{std::string(root), options, low_spec_});
    if (running_) return models::fail(Code::UPDATE_BUSY);
    running_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    running_ = false;
    changed_.notify_all();
    // Read after the wait, so a set_result made while the job is held still decides its answer.
    return result_;
}

bool FakeJobRunner::is_busy() const noexcept {
    std::lock_guard lock(mutex_);
    return running_;
}

void FakeJobRunner::set_low_spec_textures(bool enabled) noexcept {
    std::lock_guard lock(mutex_);
    low_spec_ = enabled;
}

void FakeJobRunner::set_result(Result<void> result) {
    std::lock_guard lock(mutex_);
    result_ = result;
}

void FakeJobRunner::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeJobRunner::wait_until_running() {
    std::unique_lock lock(mutex_);
    // Needs hold() first: an unheld job sets and clears running_ under one lock, so this wait
    // would never see it.
    changed_.wait(lock, [&] { return running_; });
}

void FakeJobRunner::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

std::vector<FakeJobRunner::Call> FakeJobRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool FakeJobRunner::low_spec_textures() const {
    std::lock_guard lock(mutex_);
    return low_spec_;
}

}  // namespace marlin::test_support
