// What the download tests share: an update channel with its storage host,
// a game folder, an updater on a clock the test controls, and a progress
// recorder that checks the downloaded total against the files.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/fake_clock.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/updater/download_context.hpp"
#include "core/updater/download_entry.hpp"
#include "core/updater/download_plan_entry.hpp"
#include "core/updater/download_progress.hpp"
#include "core/updater/staging_names.hpp"
#include "core/updater/updater.hpp"
#include "support/fake_executor.hpp"
#include "support/fake_update_channel.hpp"
#include "support/game_folder.hpp"
#include "support/manifest_signing.hpp"
#include "support/temp_folder.hpp"

namespace marlin::updater::testing {

// A monotonic clock on which every timed wait ends at once, its time
// jumping to the wait's deadline, and which records how long each wait was
// meant to be. Retry back-offs run through it without any real waiting.
class InstantClock final : public runtime::MonotonicClock {
public:
    time_point now() const override;
    runtime::Registration on_jump(std::function<void()> wake) const override;
    void block_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     time_point deadline) const override;

    std::vector<duration> waits() const;

private:
    mutable std::mutex mutex_;
    mutable time_point now_{std::chrono::hours(24)};
    mutable std::vector<duration> waits_;
};

class RecordingProgress final : public DownloadProgress {
public:
    struct Step {
        std::int64_t change;
        std::uint64_t network;
        std::string path;
    };

    void add_download_progress(std::int64_t change, std::uint64_t network_bytes, std::string_view path) override;

    // Called after each step is recorded (on the task's thread).
    std::function<void(const Step&)> on_step;

    std::vector<Step> steps() const;
    // The sum of the changes: the bytes the job's total holds for the file.
    std::int64_t downloaded() const;
    std::uint64_t network() const;

private:
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
};

class DownloadHarness {
public:
    enum class ClockKind { instant, fake, real };

    explicit DownloadHarness(test::FakeUpdateChannel::Options channel_options = {},
                             ClockKind clock_kind = ClockKind::instant);

    test::FakeUpdateChannel channel;
    test_support::GameFolder game;
    test_support::FakeExecutor executor;
    InstantClock instant_clock;
    runtime::FakeMonotonicClock fake_clock;
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    DownloadLimits limits;
    std::shared_ptr<Updater> updater;
    // Pauses or resumes as the pause command does, with the job permit held
    // as a running job would hold it.
    void set_paused(bool paused) {
        if (!job) job = updater->job_permit.try_acquire();
        updater->status.set_paused(updater->job_permit, paused);
    }
    std::optional<runtime::PermitGuard> job;

    DownloadContext context() const;
    GameRoot root() const;

    // A plain item for `content`, published under its digest.
    PlanEntry plain(std::string path, std::string content);
    // An item whose object is `content` compressed with zstd at test time,
    // published under the object's digest. `declared_size` replaces the
    // item's size (a manifest that lies about the expansion).
    PlanEntry compressed(std::string path, const std::string& content,
                         std::optional<std::uint64_t> declared_size = std::nullopt);

    Result<InstalledFile> run(const PlanEntry& item, const runtime::CancelToken& cancel = runtime::CancelToken::none());
    // One attempt, with a fresh credited count.
    Result<void> attempt(const PlanEntry& item, const runtime::CancelToken& cancel = runtime::CancelToken::none());

    // Requests for the item's object at each host.
    std::size_t channel_count(const PlanEntry& item) const;
    std::size_t storage_count(const PlanEntry& item) const;

    // Downloads a small object of its own, leaving a connection to the
    // channel open in the client's pool: the time-outs of a test that
    // follows then measure the transfer, not the TLS handshake.
    void warm_up();

private:
    api::ApiClient client_;
    test_support::TempFolder cache_;
    test_support::TestSigningKey key_;
    std::shared_ptr<test::FakeSession> session_;
};

// The object's bytes compressed with zstd (level 3, one frame).
std::string zstd_compress(std::string_view content);

}  // namespace marlin::updater::testing
