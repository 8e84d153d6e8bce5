// What every download task of a job shares: the updater, the API client
// its requests go through, the progress of the job's status, the accepted
// storage hosts and the time-outs.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/api/api_client.hpp"
#include "core/updater/download_progress.hpp"
#include "core/updater/download_request.hpp"
#include "core/updater/updater.hpp"

namespace marlin::updater {

// The time-outs of one file transfer, measured on the real clock by the
// HTTP client. The defaults are the launcher's; tests shorten them.
struct DownloadLimits {
    // From sending a request until its answer's head is complete.
    std::chrono::milliseconds head_timeout{30'000};
    // Longest wait for the next body chunk. Time the attempt spends with a
    // chunk (a pause, a slow disk) does not count.
    std::chrono::milliseconds chunk_timeout{30'000};
    // Total limit of the follow-up request to the storage host (the
    // session sets the same on its own requests).
    std::chrono::milliseconds storage_timeout{kFileRequestTimeout};
};

struct DownloadContext {
    // The session of the authorised requests, the pause flag, the timing
    // record (hashing) and the clock of the retry waits.
    std::shared_ptr<const Updater> updater;
    // The client whose base address the redirect rules compare with and
    // whose HTTP client sends every request.
    api::ApiClient api;
    std::shared_ptr<DownloadProgress> progress;
    // The deployment's object-storage host suffix, beginning with a dot.
    std::string storage_host_suffix;
    DownloadLimits limits;
};

}  // namespace marlin::updater
