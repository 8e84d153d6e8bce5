// A whole job against the fake update channel and its storage host: the
// real manifest fetch, signature check, downloads and installation.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/crypto/sha256.hpp"
#include "core/updater/channel_wiring.hpp"
#include "core/updater/editions.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/staging_names.hpp"
#include "support/eventually.hpp"
#include "support/fake_executor.hpp"
#include "support/fake_update_channel.hpp"
#include "support/game_folder.hpp"
#include "support/manifest_signing.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"
#include "tests/updater/flush_hook.hpp"

namespace marlin::updater {
namespace {

// A published client: the required files of the system layout and one
// large file, with an updater wired to the channel.
struct PublishedClient {
    test::FakeUpdateChannel channel;
    test_support::TestSigningKey signer;
    test_support::TempFolder cache;
    test_support::GameFolder game;
    std::map<std::string, std::string> files;
    std::string large_digest;
    test_support::FakeExecutor executor;
    std::shared_ptr<Updater> updater;

    PublishedClient() {
        for (const auto path : kSystemEnRequiredFiles) files[std::string(path)] = "bytes of " + std::string(path);
        files["data/a.txt"] = std::string(200'000, 'a');
        large_digest = crypto::sha256_hex(std::string_view(files["data/a.txt"]));
        models::Manifest manifest = test_support::sample_manifest({});
        for (const auto& [path, content] : files) {
            channel.add_object(content);
            manifest.files.push_back(models::Entry{path, content.size(), crypto::sha256_hex(std::string_view(content)),
                                                   std::nullopt, std::nullopt});
        }
        const auto signed_manifest = test_support::sign_manifest(signer, manifest);
        channel.publish(signed_manifest.bytes, signed_manifest.signature);

        updater = *Updater::create(signer.key_text(), cache.path(), executor, [](models::UpdateStatus) {});
        const api::ApiClient client = channel.client();
        connect_update_channel(updater, client, std::make_shared<test::FakeSession>(client),
                               std::string(test::kStorageHostSuffix));
    }

    Result<void> run() { return updater->start_job(game.path(), JobOptions{.require_files = true}); }
};

TEST(JobOverTheChannel, InstallsThenReRunsWithoutDownloading) {
    PublishedClient client;
    ASSERT_TRUE(client.run());
    for (const auto& [path, content] : client.files) EXPECT_EQ(client.game.read(path), content) << path;

    const auto requests_before = client.channel.channel_requests(client.large_digest).size();
    EXPECT_GE(requests_before, 1u);
    ASSERT_TRUE(client.run());
    EXPECT_EQ(client.channel.channel_requests(client.large_digest).size(), requests_before);
    EXPECT_FALSE(client.updater->is_busy());
}

TEST(JobOverTheChannel, PauseHoldsTheDownloadUntilResumed) {
    PublishedClient client;
    auto stall = std::make_shared<test::Gate>();
    client.channel.answer_channel(client.large_digest, {test::ObjectAnswer::stalled_in_body(50'000, stall)});
    Updater& updater = *client.updater;

    // The small files come whole beside it: pausing while one of their
    // chunks is on its way would let that chunk land after the count is read.
    std::uint64_t small_files = 0;
    for (const auto& [path, content] : client.files) {
        if (path != "data/a.txt") small_files += content.size();
    }
    std::optional<Result<void>> result;
    std::jthread job([&] { result = client.run(); });
    ASSERT_TRUE(
        test_support::eventually([&] { return updater.status.status_snapshot().downloaded == 50'000 + small_files; }));

    updater.status.set_paused(updater.job_permit, true);
    EXPECT_EQ(updater.status.status_snapshot().phase, "paused");
    const std::uint64_t held = updater.status.status_snapshot().downloaded;
    // The server sends the rest, but nothing more is taken while paused.
    stall->open();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(updater.status.status_snapshot().downloaded, held);
    EXPECT_TRUE(updater.is_busy());
    EXPECT_FALSE(client.game.exists("data/a.txt"));

    updater.status.set_paused(updater.job_permit, false);
    job.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << (*result ? "" : std::string(code_text(result->error().code)));
    EXPECT_EQ(client.game.read("data/a.txt"), client.files["data/a.txt"]);
    // One request carried the whole file: the pause kept the answer open.
    EXPECT_EQ(client.channel.channel_requests(client.large_digest).size(), 1u);
    EXPECT_FALSE(updater.is_busy());
}

bool is_download_file(int fd) { return testing::path_of(fd).find("/" + staging_path("")) != std::string::npos; }

// A download file that cannot be forced to disk in the finishing pool stops
// the job with "UPDATE_WRITE", not retried: the received bytes stay for the
// next job, nothing after it in the plan is counted, and no record is written.
TEST(JobOverTheChannel, AFlushFailingInTheFinishingPoolStopsTheJob) {
    PublishedClient client;
    const std::string large_part = staging_path(client.large_digest);
    testing::set_flush_hook([&](int fd) {
        if (testing::path_of(fd).find(large_part) != std::string::npos) {
            errno = EIO;
            return -1;
        }
        return testing::real_fsync(fd);
    });
    const auto result = client.run();
    testing::set_flush_hook(nullptr);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::UPDATE_WRITE);
    EXPECT_EQ(client.channel.channel_requests(client.large_digest).size(), 1u);
    EXPECT_FALSE(client.game.exists("data/a.txt"));
    const auto status = client.updater->status.status_snapshot();
    EXPECT_EQ(status.phase, "error");
    // "data/a.txt" is first in the plan.
    EXPECT_EQ(status.checkedFiles, 0u);
    EXPECT_TRUE(client.cache.names().empty());
    EXPECT_FALSE(client.updater->is_busy());
}

// Every received file held at its flush, then a pause: once the flushes
// are let go, the files wait before their check and nothing is moved into
// place until the job resumes.
TEST(JobOverTheChannel, APauseHoldsTheFilesInTheFinishingPool) {
    PublishedClient client;
    Updater& updater = *client.updater;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t held = 0;
    bool release = false;
    testing::set_flush_hook([&](int fd) {
        if (is_download_file(fd)) {
            std::unique_lock lock(mutex);
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
        return testing::real_fsync(fd);
    });

    std::optional<Result<void>> result;
    std::jthread job([&] { result = client.run(); });
    {
        std::unique_lock lock(mutex);
        // More files at their flush than there are transfers.
        EXPECT_TRUE(changed.wait_for(lock, test_support::scaled(std::chrono::seconds(60)),
                                     [&] { return held == client.files.size(); }));
    }
    updater.status.set_paused(updater.job_permit, true);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(updater.is_busy());
    for (const auto& [path, content] : client.files) EXPECT_FALSE(client.game.exists(path)) << path;
    EXPECT_EQ(updater.status.status_snapshot().checkedFiles, 0u);

    updater.status.set_paused(updater.job_permit, false);
    job.join();
    testing::set_flush_hook(nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << (*result ? "" : std::string(code_text(result->error().code)));
    for (const auto& [path, content] : client.files) EXPECT_EQ(client.game.read(path), content) << path;
    EXPECT_EQ(updater.status.status_snapshot().checkedFiles, client.files.size());
}

}  // namespace
}  // namespace marlin::updater
