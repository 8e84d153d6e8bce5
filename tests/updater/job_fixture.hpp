// A game folder, a signed manifest served by a fake update channel and a
// fake download task that installs the manifest's bytes, for whole jobs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/editions.hpp"
#include "core/updater/updater.hpp"
#include "core/updater/verification_cache.hpp"
#include "support/fake_executor.hpp"
#include "support/fake_manifest_channel.hpp"
#include "support/game_folder.hpp"
#include "support/manifest_signing.hpp"
#include "support/temp_folder.hpp"

namespace marlin::updater::job_test {

using FakeChannel = test_support::FakeManifestChannel;

// Installs the content the manifest names for each path, in two stages
// like the real task: a transfer, in which `hook` runs (it may fail the file
// or hold it; it gets the token to watch), and a finishing stage, in which
// `finish_hook` runs before the file is written.
class FakeDownloads {
public:
    using Hook = std::function<Result<void>(const PlanEntry&, const runtime::CancelToken&)>;

    Result<DownloadStep> transfer(PlanEntry item, GameRoot root, const runtime::CancelToken& token) {
        {
            std::lock_guard lock(mutex);
            started.push_back(item.path);
        }
        {
            Counted counted(running, most_running);
            if (hook) {
                if (auto ok = hook(item, token); !ok) return std::unexpected(ok.error());
            }
        }
        return DownloadStep::then(DownloadStep::Stage::finish,
                                  [this, item = std::move(item), root = std::move(root)](const runtime::CancelToken& t)
                                      -> Result<DownloadStep> { return finish(item, *root, t); });
    }

    std::vector<std::string> started_paths() {
        std::lock_guard lock(mutex);
        return started;
    }
    std::vector<std::string> finished_paths() {
        std::lock_guard lock(mutex);
        return finished;
    }

    std::map<std::string, std::string> contents;
    Hook hook;
    Hook finish_hook;
    // Transfers and finishing stages running now, and the most at once.
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::atomic<int> finishing{0};
    std::atomic<int> most_finishing{0};
    std::mutex mutex;
    std::vector<std::string> started;
    // The files whose finishing stage installed them, in that order.
    std::vector<std::string> finished;

private:
    // Counts one stage while it runs.
    struct Counted {
        Counted(std::atomic<int>& n, std::atomic<int>& most) : n_(n) {
            const int now = ++n_;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
        }
        ~Counted() { --n_; }
        std::atomic<int>& n_;
    };

    Result<DownloadStep> finish(const PlanEntry& item, const platform::ConfinedRoot& root,
                                const runtime::CancelToken& token) {
        Counted counted(finishing, most_finishing);
        if (finish_hook) {
            if (auto ok = finish_hook(item, token); !ok) return std::unexpected(ok.error());
        }
        const std::string& content = contents.at(item.path);
        if (auto made = ensure_parent(root, item.path); !made) return std::unexpected(made.error());
        auto file = root.open_write(item.path, platform::WriteMode::truncate);
        if (!file || !file->write_all(crypto::as_bytes(content)) || !file->close())
            return models::fail(Code::UPDATE_WRITE);
        const auto meta = safe_metadata(root, item.path);
        const auto stamp = (meta && *meta) ? file_stamp(**meta) : std::nullopt;
        if (!stamp) return models::fail(Code::UPDATE_WRITE);
        {
            std::lock_guard lock(mutex);
            finished.push_back(item.path);
        }
        return InstalledFile{item.path, models::Cached{item.sha256, *stamp}};
    }
};

// The required client files of the default layout and a few more.
inline std::map<std::string, std::string> client_files() {
    std::map<std::string, std::string> files;
    for (const auto path : kSystemEnRequiredFiles) files[std::string(path)] = "bytes of " + std::string(path);
    files["data/a.txt"] = "alpha";
    files["data/b.txt"] = "bravo bravo";
    files["maps/c.dat"] = "charlie";
    return files;
}

class JobFixture : public ::testing::Test {
protected:
    JobFixture() {
        auto made = Updater::create(signer.key_text(), cache.path(), executor, [this](models::UpdateStatus s) {
            std::lock_guard lock(pushed_mutex);
            pushed.push_back(std::move(s));
        });
        updater = std::move(*made);
        updater->api = channel;
        updater->download_task = [this](PlanEntry item, GameRoot root, const runtime::CancelToken& token) {
            return downloads.transfer(std::move(item), std::move(root), token);
        };
        publish(client_files());
    }

    // Signs a manifest of exactly these files (plus `obsolete`) and makes
    // the downloads serve their bytes.
    void publish(const std::map<std::string, std::string>& files, std::vector<std::string> obsolete = {}) {
        channel->bytes = channel->signature = {};
        models::Manifest manifest = test_support::sample_manifest({});
        for (const auto& [path, content] : files) {
            manifest.files.push_back(models::Entry{path, content.size(), crypto::sha256_hex(std::string_view(content)),
                                                   std::nullopt, std::nullopt});
        }
        manifest.obsolete = std::move(obsolete);
        const auto signed_manifest = test_support::sign_manifest(signer, manifest);
        channel->bytes = signed_manifest.bytes;
        channel->signature = signed_manifest.signature;
        downloads.contents = files;
    }

    Result<void> run(JobOptions options = {.require_files = true}) { return updater->start_job(game.path(), options); }

    // The files written into the cache folder.
    std::vector<std::string> cache_files() const {
        return std::filesystem::exists(cache.path()) ? cache.names() : std::vector<std::string>{};
    }

    models::UpdateTimings timings() const { return updater->status.timings_snapshot(); }

    void expect_installed(const std::map<std::string, std::string>& files) const {
        for (const auto& [path, content] : files) EXPECT_EQ(game.read(path), content) << path;
    }

    test_support::TestSigningKey signer;
    test_support::TempFolder cache;
    test_support::GameFolder game;
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    FakeDownloads downloads;
    test_support::FakeExecutor executor;
    std::shared_ptr<Updater> updater;
    std::mutex pushed_mutex;
    std::vector<models::UpdateStatus> pushed;
};

inline std::string code_of(const Result<void>& result) {
    return result ? std::string("ok") : std::string(code_text(result.error().code));
}

}  // namespace marlin::updater::job_test
