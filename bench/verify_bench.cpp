// A full verification of an unchanged client (about 2 GB in 10,000 files,
// every file already correct, warm page cache) by a whole update job,
// against `openssl dgst -sha256` over the same files in the same run.
//
// The job gets the signed manifest from a fake source and a download task
// that fails the benchmark when called: nothing may need downloading.
// The files are generated once under $MARLIN_BENCH_DIR (else /tmp) and
// reused. Each side's best of three rounds is reported.
//
//   bench_verify [--mib=N]      N MiB instead of 2000
//   MARLIN_BENCH_VERIFY_MIB=N   the same, for ./dev.sh bench
//
// Goal: a ratio (job / openssl) of at least 0.9.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bench/bench_common.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/updater.hpp"

using namespace marlin;
using namespace marlin::bench;

int main(int argc, char** argv) {
    std::uint64_t mib = env_number("MARLIN_BENCH_VERIFY_MIB", 2000);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--mib=")) mib = std::strtoull(argv[i] + 6, nullptr, 10);
    }
    mib = std::max<std::uint64_t>(mib, 1);
    const std::uint64_t count = 10'000;

    const fs::path dir = bench_base("marlin-verify-bench") / ("client-" + std::to_string(mib) + "mib");
    std::vector<ClientFile> files = plan_client(count, mib * MiB);
    if (!prepare_client(dir, files)) {
        std::fprintf(stderr, "cannot generate the files in %s\n", dir.c_str());
        return 1;
    }
    const fs::path list = write_path_list(dir, files);
    const fs::path cache = bench_base("marlin-verify-bench") / "cache";
    test_support::TestSigningKey signer;
    std::atomic<bool> downloaded{false};
    const std::shared_ptr<updater::Updater> updater = offline_updater(signer, cache, files, downloaded);
    if (!updater) return 1;

    const std::uint64_t total = total_bytes(files);
    const std::string root = fs::canonical(dir).string();
    const std::string openssl = "cd '" + root + "' && xargs -a paths.lst openssl dgst -sha256 -r > /dev/null";
    std::printf("%zu files, %.1f MB, in %s\n", files.size(), static_cast<double>(total) / 1e6, dir.c_str());

    // Into the page cache before anything is measured.
    timed_command(openssl);

    double best_job = 1e300;
    double best_openssl = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = updater->start_job(root, updater::JobOptions{.full = true});
        const double took = seconds_since(start);
        if (!result || downloaded) {
            std::fprintf(stderr, "the verification job failed: %s\n",
                         result ? "a file was downloaded" : std::string(code_text(result.error().code)).c_str());
            return 1;
        }
        best_job = std::min(best_job, took);
        best_openssl = std::min(best_openssl, timed_command(openssl));
    }
    (void)list;

    const double mb = static_cast<double>(total) / 1e6;
    std::printf("full verification %8.1f MB/s  (%.3f s)\n", mb / best_job, best_job);
    std::printf("openssl dgst      %8.1f MB/s  (%.3f s)\n", mb / best_openssl, best_openssl);
    std::printf("ratio             %8.3f  (goal >= 0.9)\n", best_openssl / best_job);
    return 0;
}
