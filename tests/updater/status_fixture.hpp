// A status tracker on a fake clock whose pushes are recorded, for the status
// tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/models/progress_records.hpp"
#include "core/runtime/fake_clock.hpp"
#include "core/runtime/permit.hpp"
#include "core/updater/status_tracker.hpp"
#include "support/fake_executor.hpp"

namespace marlin::updater::status_test {

using namespace std::chrono_literals;
using models::UpdateStatus;

// The records the tracker has posted, read after running what is posted.
class Pushes {
public:
    EmitStatus callback() {
        return [this](UpdateStatus s) {
            std::lock_guard lock(mutex_);
            records_.push_back(std::move(s));
        };
    }
    std::vector<UpdateStatus> records() const {
        executor.run_all();
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::size_t count() const {
        executor.run_all();
        std::lock_guard lock(mutex_);
        return records_.size();
    }
    UpdateStatus last() const {
        executor.run_all();
        std::lock_guard lock(mutex_);
        return records_.back();
    }
    void clear() {
        executor.run_all();
        std::lock_guard lock(mutex_);
        records_.clear();
    }

    // Posting and running are safe from any thread; the records are read on
    // the test's.
    mutable test_support::FakeExecutor executor;

private:
    mutable std::mutex mutex_;
    std::vector<UpdateStatus> records_;
};

// The record as stored: the snapshot without its timing record.
inline UpdateStatus stored(UpdateStatus s) {
    s.diagnostics.reset();
    return s;
}

inline std::string json_of(const UpdateStatus& s) { return json::to_bytes(s); }

// The record JSON of a tracker that has made `pushes` pushes and no job.
inline std::string zero_timings_json(std::uint64_t pushes) {
    return R"({"totalMs":0.0,"manifestMs":0.0,"signatureMs":0.0,"parseMs":0.0,"validationMs":0.0,)"
           R"("cacheReadMs":0.0,"metadataMs":0.0,"hashingMs":0.0,"comparisonMs":0.0,"cacheWriteMs":0.0,)"
           R"("downloadInstallMs":0.0,"hashedFiles":0,"hashBytes":0,"metadataFiles":0,"cacheHits":0,)"
           R"("progressEvents":)" +
           std::to_string(pushes) + "}";
}

class StatusFixture : public ::testing::Test {
public:
    // A running job, as far as the pause and the folder reset can tell.
    runtime::PermitGuard hold_job_permit() {
        auto guard = job_permit.try_acquire();
        EXPECT_TRUE(guard.has_value());
        return std::move(*guard);
    }

    runtime::FakeMonotonicClock clock;
    Pushes pushes;
    runtime::Permit job_permit;
    StatusTracker tracker{pushes.callback(), pushes.executor, clock};
};

}  // namespace marlin::updater::status_test
