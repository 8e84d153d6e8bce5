// A quick re-run of an unchanged client of 100,000 small files (1 KiB
// each), as at a launcher start: every round builds a fresh updater (key,
// no manifest memo) and runs one non-full job, which fetches and checks the
// signature, parses and validates the manifest, reads the verification
// cache and looks every file up. Beside it, in the same round, a plain
// statx loop over the same files, and a job of an updater reused between
// rounds. Medians of the rounds are reported, with the peak heap growth of
// a fresh job (counted allocations, and the resident peak) against the
// manifest's size.
//
// The files are generated once under $MARLIN_BENCH_DIR (else /tmp) and
// reused.
//
//   MARLIN_BENCH_RERUN_FILES=N    N files instead of 100,000
//   MARLIN_BENCH_ROUNDS=N         N rounds instead of 5 (at least 3)
//
// Goals: fresh re-run within 1.5x the statx loop; peak job heap at most 4x
// the manifest's size.

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.hpp"
#include "bench/heap_count.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/updater.hpp"

using namespace marlin;
using namespace marlin::bench;

namespace {

// What a plain look-up of every file costs: one statx of its whole path.
double statx_loop(const std::vector<std::string>& paths) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t found = 0;
    for (const auto& path : paths) {
        struct statx sx{};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) ++found;
    }
    const double took = seconds_since(start);
    if (found != paths.size()) {
        std::fprintf(stderr, "the statx loop missed %zu files\n", static_cast<std::size_t>(paths.size() - found));
        std::exit(1);
    }
    return took;
}

// Resident memory of this process in bytes: "VmRSS" now or "VmHWM", the
// peak since the last reset.
std::uint64_t resident(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::strtoull(line.c_str() + std::strlen(field) + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Starts a new resident peak from the current size (Linux 4.0 and later).
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double run_job(updater::Updater& updater, const std::string& root, const std::atomic<bool>& downloaded,
               const char* what) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = updater.start_job(root, updater::JobOptions{});
    const double took = seconds_since(start);
    if (!result || downloaded) {
        std::fprintf(stderr, "the %s job failed: %s\n", what,
                     result ? "a file was downloaded" : std::string(code_text(result.error().code)).c_str());
        std::exit(1);
    }
    return took;
}

}  // namespace

int main() {
    const std::uint64_t count = std::max<std::uint64_t>(1, env_number("MARLIN_BENCH_RERUN_FILES", 100'000));
    const std::uint64_t rounds = std::max<std::uint64_t>(3, env_number("MARLIN_BENCH_ROUNDS", 5));
    const fs::path dir = bench_base("marlin-rerun-bench") / ("client-" + std::to_string(count));
    std::vector<ClientFile> files = plan_client(count, count * kKiB);
    for (ClientFile& f : files) f.size = kKiB;
    if (!prepare_client(dir, files)) {
        std::fprintf(stderr, "cannot generate the files in %s\n", dir.c_str());
        return 1;
    }
    const fs::path cache = bench_base("marlin-rerun-bench") / "cache";
    test_support::TestSigningKey signer;
    std::atomic<bool> downloaded{false};
    // The first job builds the cache that every later one reads.
    const std::shared_ptr<updater::Updater> reused = offline_updater(signer, cache, files, downloaded);
    if (!reused) return 1;
    const auto source = reused->api;
    const std::uint64_t manifest_bytes = signed_manifest_of(signer, files).bytes.size();
    const std::string root = fs::canonical(dir).string();
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const ClientFile& f : files) paths.push_back(root + "/" + f.path);

    std::printf("%zu files of 1 KiB in %s, manifest %.1f MB, %u rounds\n", files.size(), dir.c_str(),
                static_cast<double>(manifest_bytes) / 1e6, static_cast<unsigned>(rounds));
    std::printf("first job (builds the cache) %8.3f s\n", run_job(*reused, root, downloaded, "first"));
    // The machine may be shared: the ratio is only comparable at a similar
    // load.
    std::printf("load average at the start     %s\n", load_average().c_str());

    std::vector<double> fresh, statx, warm, ratios, heap, rss;
    models::UpdateTimings parts;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        {
            reset_resident_peak();
            const std::uint64_t resident_before = resident("VmRSS:");
            const HeapPhase phase;
            const auto start = std::chrono::steady_clock::now();
            const auto updater = offline_updater(signer.key_text(), cache, source, downloaded);
            if (!updater) return 1;
            (void)run_job(*updater, root, downloaded, "fresh");
            fresh.push_back(seconds_since(start));
            parts = updater->status.timings_snapshot();
            heap.push_back(static_cast<double>(phase.peak()));
            rss.push_back(static_cast<double>(resident("VmHWM:") - std::min(resident("VmHWM:"), resident_before)));
        }
        statx.push_back(statx_loop(paths));
        ratios.push_back(fresh.back() / statx.back());
        warm.push_back(run_job(*reused, root, downloaded, "reused"));
    }

    const double ratio = median(ratios);
    const double heap_ratio = median(heap) / static_cast<double>(manifest_bytes);
    std::printf("fresh re-run (launcher start) %8.3f s  (%.0f files/s)\n", median(fresh),
                static_cast<double>(files.size()) / median(fresh));
    std::printf("statx loop                    %8.3f s\n", median(statx));
    std::printf("reused updater re-run         %8.3f s\n", median(warm));
    std::printf(
        "  last fresh job: manifest %.0f ms, signature %.0f ms, parse %.0f ms, validation %.0f ms,\n"
        "  cache read %.0f ms, look-ups %.0f ms, comparison %.0f ms, cache write %.0f ms, total %.0f ms\n",
        parts.manifestMs, parts.signatureMs, parts.parseMs, parts.validationMs, parts.cacheReadMs, parts.metadataMs,
        parts.comparisonMs, parts.cacheWriteMs, parts.totalMs);
    std::printf("ratio fresh / statx           %8.2f  (goal <= 1.5)\n", ratio);
    std::printf("load average at the end       %s\n", load_average().c_str());
    std::printf("peak job heap                 %8.1f MB = %.2fx the manifest  (goal <= 4)\n", median(heap) / 1e6,
                heap_ratio);
    std::printf("peak resident growth          %8.1f MB = %.2fx the manifest\n", median(rss) / 1e6,
                median(rss) / static_cast<double>(manifest_bytes));
    return 0;
}
