// What a download task needs of the update status: crediting the bytes of
// its file to the job's downloaded total.
#pragma once

#include <cstdint>
#include <string_view>

namespace marlin::updater {

// Implemented over the updater's status operation of the same name. The
// transfers and the finishing stages of a job call it at once, from the
// threads they run on; no call may block for long (the status throttles its
// pushes itself) or fail.
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;

    // `change`: the signed change of the downloaded byte count (negative
    // when a restarted or discarded download takes its bytes back).
    // `network_bytes`: bytes received from the network in this step, 0 for
    // corrections; they feed the transfer rate. `path`: the item's manifest
    // path, shown as the current file. Only valid during the call.
    virtual void add_download_progress(std::int64_t change, std::uint64_t network_bytes, std::string_view path) = 0;
};

// The bytes of one file currently included in the job's downloaded total.
// Every change goes through here, so the total always matches what the
// download file holds, however many attempts restart or discard it.
class CreditedBytes {
public:
    CreditedBytes(DownloadProgress& progress, std::string_view path) noexcept : progress_(&progress), path_(path) {}

    std::uint64_t value() const noexcept { return value_; }

    // Makes the credited count `bytes`, reporting the difference as a
    // correction (no network bytes). Reported also when nothing changes:
    // it names the file as the current one.
    void set(std::uint64_t bytes) {
        const auto change = static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(value_);
        value_ = bytes;
        progress_->add_download_progress(change, 0, path_);
    }

    // `bytes` more arrived from the network and were written.
    void add_received(std::uint64_t bytes) {
        value_ += bytes;
        progress_->add_download_progress(static_cast<std::int64_t>(bytes), bytes, path_);
    }

private:
    DownloadProgress* progress_;
    std::string_view path_;
    std::uint64_t value_ = 0;
};

}  // namespace marlin::updater
