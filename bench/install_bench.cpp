// A fresh install of about 1 GB in 2,000 objects from the loopback update
// channel (the fake channel over plain http on 127.0.0.1), against `curl`
// fetching the same objects four at a time in the same run. Each side's
// best of two rounds is reported; every install starts from an empty game
// folder and an empty cache.
//
//   MARLIN_BENCH_INSTALL_MIB=N   N MiB instead of 1000
//
// Goal: a ratio (job / curl) of at least 0.8.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_common.hpp"
#include "core/updater/channel_wiring.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/updater.hpp"
#include "support/fake_update_channel.hpp"

using namespace marlin;
using namespace marlin::bench;

int main() {
    const std::uint64_t mib = std::max<std::uint64_t>(1, env_number("MARLIN_BENCH_INSTALL_MIB", 1000));
    const std::uint64_t count = 2'000;
    const fs::path base = bench_base("marlin-install-bench");
    std::error_code ec;
    fs::create_directories(base, ec);

    test::FakeUpdateChannel channel(test::FakeUpdateChannel::Options{.tls = false});
    std::vector<ClientFile> files = plan_client(count, mib * MiB);
    std::uint64_t seed = 1;
    for (ClientFile& f : files) f.sha256 = channel.add_object(file_bytes(f.size, seed++));
    test_support::TestSigningKey signer;
    const auto manifest = signed_manifest_of(signer, files);
    channel.publish(manifest.bytes, manifest.signature);
    const std::uint64_t total = total_bytes(files);

    // curl's side: one config of every object, fetched four at a time.
    const fs::path config = base / "curl.cfg";
    {
        std::ofstream out(config);
        out << "header = \"Authorization: Bearer " << test::FakeSession::token << "\"\n";
        for (const ClientFile& f : files) {
            out << "url = \"" << channel.api().url(test::FakeUpdateChannel::file_path(f.sha256)) << "\"\n";
            out << "output = \"/dev/null\"\n";
        }
    }
    const std::string curl = "curl -s -S -f --no-progress-meter --parallel --parallel-max 4 -K '" + config.string() + "'";

    const api::ApiClient client = channel.client();
    std::printf("%zu objects, %.1f MB, from %s\n", files.size(), static_cast<double>(total) / 1e6,
                channel.base().c_str());

    double best_job = 1e300;
    double best_curl = 1e300;
    for (int round = 0; round < 2; ++round) {
        const fs::path game = base / "game";
        const fs::path cache = base / "cache";
        fs::remove_all(game, ec);
        fs::remove_all(cache, ec);
        fs::create_directories(game, ec);
        fs::create_directories(cache, ec);
        auto made = updater::Updater::create(signer.key_text(), cache, [](models::UpdateStatus) {});
        if (!made) {
            std::fprintf(stderr, "cannot create the updater\n");
            return 1;
        }
        std::shared_ptr<updater::Updater> updater = std::move(*made);
        updater::connect_update_channel(updater, client, std::make_shared<test::FakeSession>(client),
                                        std::string(test::storage_host_suffix));

        const auto start = std::chrono::steady_clock::now();
        const auto result = updater->start_job(fs::canonical(game).string(), updater::JobOptions{});
        const double took = seconds_since(start);
        if (!result) {
            std::fprintf(stderr, "the install job failed: %s\n", std::string(result.error().code).c_str());
            return 1;
        }
        for (const ClientFile& f : files) {
            if (fs::file_size(game / f.path, ec) != f.size) {
                std::fprintf(stderr, "not installed: %s\n", f.path.c_str());
                return 1;
            }
        }
        best_job = std::min(best_job, took);
        best_curl = std::min(best_curl, timed_command(curl));
    }
    fs::remove_all(base / "game", ec);

    const double mb = static_cast<double>(total) / 1e6;
    std::printf("fresh install   %8.1f MB/s  (%.3f s)\n", mb / best_job, best_job);
    std::printf("curl, 4 at once %8.1f MB/s  (%.3f s)\n", mb / best_curl, best_curl);
    std::printf("ratio           %8.3f  (goal >= 0.8)\n", best_curl / best_job);
    return 0;
}
