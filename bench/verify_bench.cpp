// A full verification of an unchanged client (every file already correct,
// warm page cache) by a whole update job, against `openssl dgst -sha256`
// over the same files in the same run, in two shapes: many small files
// (200 MB in 100,000 files), where the cost per file dominates, and large
// ones (2 GB in 10,000 files), where the hashing does.
//
// The job gets the signed manifest from a fake source and a download task
// that fails the benchmark when called: nothing may need downloading.
// The files are generated once under $MARLIN_BENCH_DIR (else /tmp) and
// reused. Each round runs both sides; the medians of the rounds are
// reported, and the median of the per-round ratios.
//
//   bench_verify [--mib=N]            N MiB in the large shape instead of 2000
//   MARLIN_BENCH_VERIFY_MIB=N         the same, for ./dev.sh bench
//   MARLIN_BENCH_VERIFY_SMALL_FILES=N N files in the small shape instead of 100,000 (0 skips it)
//   MARLIN_BENCH_ROUNDS=N             N rounds instead of 3 (at least 3)
//
// Goals (ratio job / openssl): at least 0.9 with the small files; at least
// 3 with the large ones on a machine with 4 or more cores.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "bench/bench_common.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/updater.hpp"

using namespace marlin;
using namespace marlin::bench;

namespace {

bool compare(const char* shape, std::uint64_t count, std::uint64_t mib, std::uint64_t rounds, double goal) {
    const fs::path dir =
        bench_base("marlin-verify-bench") / ("client-" + std::to_string(count) + "-" + std::to_string(mib) + "mib");
    std::vector<ClientFile> files = plan_client(count, mib * kMiB);
    if (!prepare_client(dir, files)) {
        std::fprintf(stderr, "cannot generate the files in %s\n", dir.c_str());
        return false;
    }
    (void)write_path_list(dir, files);
    const fs::path cache = bench_base("marlin-verify-bench") / "cache";
    test_support::TestSigningKey signer;
    std::atomic<bool> downloaded{false};
    const std::shared_ptr<updater::Updater> updater = offline_updater(signer, cache, files, downloaded);
    if (!updater) return false;

    const std::uint64_t total = total_bytes(files);
    const std::string root = fs::canonical(dir).string();
    const std::string openssl = "cd '" + root + "' && xargs -a paths.lst openssl dgst -sha256 -r > /dev/null";
    std::printf("%s: %zu files, %.1f MB, in %s\n", shape, files.size(), static_cast<double>(total) / 1e6, dir.c_str());

    // Into the page cache before anything is measured.
    timed_command(openssl);

    std::vector<double> jobs, openssls, ratios;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = updater->start_job(root, updater::JobOptions{.full = true});
        const double took = seconds_since(start);
        if (!result || downloaded) {
            std::fprintf(stderr, "the verification job failed: %s\n",
                         result ? "a file was downloaded" : std::string(code_text(result.error().code)).c_str());
            return false;
        }
        jobs.push_back(took);
        openssls.push_back(timed_command(openssl));
        ratios.push_back(openssls.back() / jobs.back());
    }

    const double mb = static_cast<double>(total) / 1e6;
    std::printf("  full verification %8.1f MB/s  (%.3f s, %.1f us a file)\n", mb / median(jobs), median(jobs),
                median(jobs) * 1e6 / static_cast<double>(files.size()));
    std::printf("  openssl dgst      %8.1f MB/s  (%.3f s, %.1f us a file)\n", mb / median(openssls), median(openssls),
                median(openssls) * 1e6 / static_cast<double>(files.size()));
    std::printf("  ratio             %8.3f  (goal >= %.1f)\n", median(ratios), goal);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = env_number("MARLIN_BENCH_VERIFY_MIB", 2000);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--mib=")) mib = std::strtoull(argv[i] + 6, nullptr, 10);
    }
    mib = std::max<std::uint64_t>(mib, 1);
    const std::uint64_t small_files = env_number("MARLIN_BENCH_VERIFY_SMALL_FILES", 100'000);
    const std::uint64_t rounds = std::max<std::uint64_t>(3, env_number("MARLIN_BENCH_ROUNDS", 3));
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("%u cores, %u rounds\n", cores, static_cast<unsigned>(rounds));

    if (small_files > 0 &&
        !compare("small files", small_files, std::max<std::uint64_t>(1, small_files * 2 / 1000), rounds, 0.9)) {
        return 1;
    }
    if (!compare("large files", 10'000, mib, rounds, cores >= 4 ? 3.0 : 0.9)) return 1;
    return 0;
}
