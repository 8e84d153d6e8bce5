// A quick re-run of an unchanged client of 100,000 small files (1 KiB
// each): one job builds the verification cache, then further non-full jobs
// find every file unchanged through it. The best of three re-runs is
// reported, as time and files per second.
//
// The files are generated once under $MARLIN_BENCH_DIR (else /tmp) and
// reused.
//
//   MARLIN_BENCH_RERUN_FILES=N   N files instead of 100,000

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_common.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/updater.hpp"

using namespace marlin;
using namespace marlin::bench;

int main() {
    const std::uint64_t count = std::max<std::uint64_t>(1, env_number("MARLIN_BENCH_RERUN_FILES", 100'000));
    const fs::path dir = bench_base("marlin-rerun-bench") / ("client-" + std::to_string(count));
    std::vector<ClientFile> files = plan_client(count, count * KiB);
    for (ClientFile& f : files) f.size = KiB;
    if (!prepare_client(dir, files)) {
        std::fprintf(stderr, "cannot generate the files in %s\n", dir.c_str());
        return 1;
    }
    const fs::path cache = bench_base("marlin-rerun-bench") / "cache";
    test_support::TestSigningKey signer;
    std::atomic<bool> downloaded{false};
    const std::shared_ptr<updater::Updater> updater = offline_updater(signer, cache, files, downloaded);
    if (!updater) return 1;
    const std::string root = fs::canonical(dir).string();

    auto run = [&](const char* what) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = updater->start_job(root, updater::JobOptions{});
        const double took = seconds_since(start);
        if (!result || downloaded) {
            std::fprintf(stderr, "the %s job failed: %s\n", what,
                         result ? "a file was downloaded" : std::string(code_text(result.error().code)).c_str());
            std::exit(1);
        }
        return took;
    };

    std::printf("%zu files of 1 KiB in %s\n", files.size(), dir.c_str());
    const double first = run("first");
    std::printf("first job (builds the cache) %8.3f s\n", first);
    double best = 1e300;
    for (int round = 0; round < 3; ++round) best = std::min(best, run("re-run"));
    std::printf("re-run                       %8.3f s  (%.0f files/s)\n", best,
                static_cast<double>(files.size()) / best);
    return 0;
}
