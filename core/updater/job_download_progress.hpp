// The download tasks' view of the update status.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/updater/download_progress.hpp"
#include "core/updater/status_tracker.hpp"

namespace marlin::updater {

// Passes each report on unchanged, so download code needs to know only the DownloadProgress
// interface.
class StatusDownloadProgress final : public DownloadProgress {
public:
    explicit StatusDownloadProgress(StatusTracker& status) noexcept : status_(&status) {}

    void add_download_progress(std::int64_t change, std::uint64_t network_bytes, std::string_view path) override {
        status_->add_download_progress(change, network_bytes, path);
    }

private:
    // Borrowed, not owned: the tracker must outlive this object and every task still reporting
    // through it.
    StatusTracker* status_;
};

}  // namespace marlin::updater
