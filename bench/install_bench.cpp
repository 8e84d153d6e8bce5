// A fresh install of 2,000 objects (1 GB, then 100 MB) from the loopback update
// channel (the fake channel over plain http on 127.0.0.1), against `curl`
// fetching the same objects four at a time in the same run, two ways:
//
//   - saving every object to its own file and then flushing the file
//     system (`sync -f`): the same bytes durably on disk, which is what the
//     job must reach, since it forces every installed file to disk before
//     moving it into place;
//   - discarding the bytes (/dev/null): the network side alone;
//   - saving every object, then forcing each saved file to disk on its own
//     (32 at a time): the job's own kind of durability, one flush per
//     file, over curl's transfers: the baseline of the 100 MB goal, which
//     also shows how much of the time the flush of each file takes.
//
// Every run starts from empty folders after a flush of earlier writes (the
// folders of earlier runs are set aside until the end, not deleted: see
// set_aside); the three are interleaved in each round, and the medians of
// the rounds and of the per-round ratios are reported.
//
//   MARLIN_BENCH_INSTALL_MIB=N        N MiB in the large shape instead of 1000
//   MARLIN_BENCH_INSTALL_SMALL_MIB=N  N MiB in the small shape instead of 100 (0 skips it)
//   MARLIN_BENCH_ROUNDS=N             N rounds instead of 3 (at least 3)
//
// Goals: at 1 GB at least 1.4 against curl saving and flushing; at 100 MB
// at least 1.0 against curl with each file flushed, the same durability.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.hpp"
#include "core/updater/channel_wiring.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/updater.hpp"
#include "support/fake_update_channel.hpp"

using namespace marlin;
using namespace marlin::bench;

namespace {

// A goal of 0 is none.
std::string goal_text(double goal) {
    if (goal <= 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, "  (goal >= %.1f)", goal);
    return text;
}

bool compare(const fs::path& base, std::uint64_t mib, std::uint64_t rounds, double goal, double each_goal) {
    const std::uint64_t count = 2'000;
    std::error_code ec;
    fs::create_directories(base, ec);

    test::FakeUpdateChannel channel(test::FakeUpdateChannel::Options{.tls = false});
    std::vector<ClientFile> files = plan_client(count, mib * kMiB);
    std::uint64_t seed = 1;
    for (ClientFile& f : files) f.sha256 = channel.add_object(file_bytes(f.size, seed++));
    test_support::TestSigningKey signer;
    const auto manifest = signed_manifest_of(signer, files);
    channel.publish(manifest.bytes, manifest.signature);
    const std::uint64_t total = total_bytes(files);

    // curl's side: one config of every object for each way, fetched four
    // at a time.
    const fs::path saved = base / "curl-saved";
    const auto curl_config = [&](const fs::path& name, bool save) {
        const fs::path config = base / name;
        std::ofstream out(config);
        out << "header = \"Authorization: Bearer " << test::FakeSession::kToken << "\"\n";
        for (const ClientFile& f : files) {
            out << "url = \"" << channel.api().url(test::FakeUpdateChannel::file_path(f.sha256)) << "\"\n";
            out << "output = \"" << (save ? (saved / f.path).string() : std::string("/dev/null")) << "\"\n";
        }
        return "curl -s -S -f --no-progress-meter --create-dirs --parallel --parallel-max 4 -K '" + config.string() +
               "'";
    };
    const std::string curl_saving = curl_config("curl-saved.cfg", true) + " && sync -f '" + base.string() + "'";
    const std::string curl_discarding = curl_config("curl-discarded.cfg", false);
    const std::string curl_saving_only = curl_config("curl-saved.cfg", true);
    std::vector<fs::path> saved_paths;
    for (const ClientFile& f : files) saved_paths.push_back(saved / f.path);
    // Earlier writes are flushed before each run, so no run pays for another's.
    const auto settle = [&] { timed_command("sync -f '" + base.string() + "'"); };

    const api::ApiClient client = channel.client();
    std::printf("%zu objects, %.1f MB, from %s\n", files.size(), static_cast<double>(total) / 1e6,
                channel.base().c_str());
    // The machine may be shared: the ratios are only comparable at a
    // similar load.
    std::printf("  load average at the start    %s\n", load_average().c_str());

    std::vector<double> jobs, phases, savings, discardings, ratios, flushed_each, each_ratios;
    const fs::path game = base / "game";
    const fs::path cache = base / "cache";
    for (std::uint64_t round = 0; round < rounds; ++round) {
        set_aside(game, base);
        set_aside(cache, base);
        fs::create_directories(game, ec);
        fs::create_directories(cache, ec);
        auto made = updater::Updater::create(signer.key_text(), cache, no_window(), [](models::UpdateStatus) {});
        if (!made) {
            std::fprintf(stderr, "cannot create the updater\n");
            return false;
        }
        std::shared_ptr<updater::Updater> updater = std::move(*made);
        updater::connect_update_channel(updater, client, std::make_shared<test::FakeSession>(client),
                                        std::string(test::kStorageHostSuffix));

        settle();
        const auto start = std::chrono::steady_clock::now();
        const auto result = updater->start_job(fs::canonical(game).string(), updater::JobOptions{});
        const double took = seconds_since(start);
        if (!result) {
            std::fprintf(stderr, "the install job failed: %s\n", std::string(code_text(result.error().code)).c_str());
            return false;
        }
        for (const ClientFile& f : files) {
            if (fs::file_size(game / f.path, ec) != f.size) {
                std::fprintf(stderr, "not installed: %s\n", f.path.c_str());
                return false;
            }
        }
        jobs.push_back(took);
        phases.push_back(updater->status.timings_snapshot().downloadInstallMs / 1e3);

        set_aside(saved, base);
        settle();
        savings.push_back(timed_command(curl_saving));
        ratios.push_back(savings.back() / jobs.back());
        for (const ClientFile& f : files) {
            if (fs::file_size(saved / f.path, ec) != f.size) {
                std::fprintf(stderr, "curl did not save: %s\n", f.path.c_str());
                return false;
            }
        }
        settle();
        discardings.push_back(timed_command(curl_discarding));

        set_aside(saved, base);
        settle();
        flushed_each.push_back(timed_command(curl_saving_only) + flush_each(saved_paths));
        each_ratios.push_back(flushed_each.back() / jobs.back());
    }
    set_aside(game, base);
    set_aside(saved, base);

    const double mb = static_cast<double>(total) / 1e6;
    const double job = median(jobs), saving = median(savings), discarding = median(discardings);
    std::printf("  fresh install                 %8.1f MB/s  (%.3f s)\n", mb / job, job);
    // The job's own clock: from the first download to the last file in
    // place, without the manifest, the examination and the record.
    const double phase = median(phases);
    std::printf("    of it the download phase              (%.3f s, %.3f ms a file)\n", phase,
                phase * 1e3 / static_cast<double>(files.size()));
    std::printf("  curl, saving and flushing     %8.1f MB/s  (%.3f s)\n", mb / saving, saving);
    std::printf("  curl, discarding the bytes    %8.1f MB/s  (%.3f s)\n", mb / discarding, discarding);
    std::printf("  ratio, like for like          %8.3f%s\n", median(ratios), goal_text(goal).c_str());
    std::printf("  ratio, network side alone     %8.3f\n", discarding / job);
    std::printf("  curl, each file flushed       %8.1f MB/s  (%.3f s, %.3f ms a file)\n", mb / median(flushed_each),
                median(flushed_each), median(flushed_each) * 1e3 / static_cast<double>(files.size()));
    std::printf("  ratio against it             %8.3f%s\n", median(each_ratios), goal_text(each_goal).c_str());
    return true;
}

}  // namespace

int main() {
    const std::uint64_t mib = std::max<std::uint64_t>(1, env_number("MARLIN_BENCH_INSTALL_MIB", 1000));
    const std::uint64_t small_mib = env_number("MARLIN_BENCH_INSTALL_SMALL_MIB", 100);
    const std::uint64_t rounds = std::max<std::uint64_t>(3, env_number("MARLIN_BENCH_ROUNDS", 3));
    const fs::path base = bench_base("marlin-install-bench");
    // What an earlier, interrupted run set aside.
    clear_set_aside(base);
    const bool done =
        compare(base, mib, rounds, 1.4, 0) && (small_mib == 0 || compare(base, small_mib, rounds, 0, 1.0));
    clear_set_aside(base);
    return done ? 0 : 1;
}
