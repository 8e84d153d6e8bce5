// Hashing game files with the updater's hash_file, against
// `openssl dgst -sha256` over the same files in the same run.
//
// The files (4 KiB to 512 MiB, about 2 GB in all by default) are generated
// once in marlin-hash-bench under $MARLIN_BENCH_DIR (else /tmp) and reused by
// later runs of the same size. Both sides read from the page cache: every
// file is read once before the first measured round, and each side's best of
// three rounds is reported.
//
//   bench_hash [--mib=N]      N MiB of files instead of about 2004
//   MARLIN_BENCH_HASH_MIB=N   the same, for ./dev.sh bench
//
// Goal: a ratio (ours / openssl) of at least 0.9.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_common.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/watch.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/hashing.hpp"
#include "core/updater/pause_gate.hpp"
#include "core/updater/timings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace marlin;
using bench::kKiB;
using bench::kMiB;
using bench::seconds_since;

struct SizeClass {
    std::uint64_t size;
    std::uint64_t count;
};

// 2004 MiB in all.
constexpr SizeClass kFullSet[] = {
    {4 * kKiB, 1024}, {64 * kKiB, 256}, {1 * kMiB, 64},  {16 * kMiB, 8},
    {64 * kMiB, 4},   {256 * kMiB, 2},  {512 * kMiB, 2},
};
constexpr std::uint64_t kFullSetMib = 2004;

struct File {
    std::string name;
    std::uint64_t size;
};

std::vector<File> plan_files(std::uint64_t mib) {
    const double scale = static_cast<double>(mib) / static_cast<double>(kFullSetMib);
    std::vector<File> files;
    for (const SizeClass& c : kFullSet) {
        if (mib < kFullSetMib && c.size > mib * kMiB / 2) continue;
        const auto count =
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(c.count) * scale + 0.5));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string name(1, 'f');
            name += std::to_string(c.size / kKiB);
            name += "k-";
            name += std::to_string(i);
            files.push_back({std::move(name), c.size});
        }
    }
    return files;
}

bool write_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(kMiB / 8);
    bench::FileWords words(seed);
    std::uint64_t left = size;
    while (left > 0 && out) {
        for (auto& word : block) word = words.next();
        const std::uint64_t n = std::min<std::uint64_t>(left, kMiB);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
    return static_cast<bool>(out);
}

// The set's folder, generated unless a complete one is there already.
bool prepare(const fs::path& dir, const std::vector<File>& files) {
    const fs::path marker = dir / ".complete";
    if (fs::exists(marker)) return true;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) return false;
    std::printf("generating %zu files in %s ...\n", files.size(), dir.c_str());
    std::fflush(stdout);
    std::uint64_t seed = 1;
    for (const File& f : files) {
        if (!write_file(dir / f.name, f.size, seed++)) return false;
    }
    std::ofstream(marker) << "ok\n";
    return true;
}

// One round of hash_file over every file; the digests by name.
double hash_round(const updater::GameRoot& root, const std::vector<File>& files,
                  std::map<std::string, std::string>& digests) {
    runtime::Watch<bool> paused{false};
    updater::SharedTimings timings;
    const auto start = std::chrono::steady_clock::now();
    for (const File& f : files) {
        auto digest = updater::hash_file(*root, f.name,
                                         updater::PauseGate(paused.subscribe(), runtime::CancelToken::none()), timings);
        if (!digest) {
            const std::string_view code = code_text(digest.error().code);
            std::fprintf(stderr, "hash_file failed on %s: %.*s\n", f.name.c_str(), static_cast<int>(code.size()),
                         code.data());
            std::exit(1);
        }
        digests[f.name] = std::move(*digest);
    }
    return seconds_since(start);
}

// One round of a single `openssl dgst` process over every file.
double openssl_round(const fs::path& dir, const std::vector<File>& files, std::map<std::string, std::string>& digests) {
    // The names are our own ("f<k>k-<n>"): nothing in them needs quoting
    // beyond the folder itself.
    std::string command = "cd '" + dir.string() + "' && openssl dgst -sha256 -r";
    for (const File& f : files) command += " " + f.name;
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::fprintf(stderr, "cannot start openssl\n");
        std::exit(1);
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // "<digest> *<name>\n"
        std::string_view text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        const auto space = text.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view name = text.substr(space + 1);
        if (!name.empty() && name.front() == '*') name.remove_prefix(1);
        digests[std::string(name)] = std::string(text.substr(0, space));
    }
    const int status = ::pclose(pipe);
    const double took = seconds_since(start);
    if (status != 0) {
        std::fprintf(stderr, "openssl dgst failed (%d)\n", status);
        std::exit(1);
    }
    return took;
}

std::uint64_t requested_mib(int argc, char** argv) {
    std::uint64_t mib = bench::env_number("MARLIN_BENCH_HASH_MIB", kFullSetMib);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--mib=")) mib = std::strtoull(argv[i] + 6, nullptr, 10);
    }
    return std::max<std::uint64_t>(mib, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = requested_mib(argc, argv);
    std::string set_name = "set-";
    set_name += std::to_string(mib);
    set_name += "mib";
    const fs::path dir = bench::bench_base("marlin-hash-bench") / set_name;

    const std::vector<File> files = plan_files(mib);
    std::uint64_t total = 0;
    for (const File& f : files) total += f.size;
    if (!prepare(dir, files)) {
        std::fprintf(stderr, "cannot generate the files in %s\n", dir.c_str());
        return 1;
    }

    const auto root = updater::open_root(fs::canonical(dir).string());
    if (!root) {
        std::fprintf(stderr, "cannot open %s\n", dir.c_str());
        return 1;
    }

    std::printf("%zu files, %.1f MB, in %s\n", files.size(), static_cast<double>(total) / 1e6, dir.c_str());
    // Into the page cache before anything is measured.
    std::map<std::string, std::string> ours;
    std::map<std::string, std::string> theirs;
    hash_round(*root, files, ours);

    double best_ours = 1e300;
    double best_theirs = 1e300;
    for (int round = 0; round < 3; ++round) {
        best_ours = std::min(best_ours, hash_round(*root, files, ours));
        best_theirs = std::min(best_theirs, openssl_round(dir, files, theirs));
    }
    if (ours != theirs) {
        std::fprintf(stderr, "digests differ between hash_file and openssl\n");
        return 1;
    }

    const double mb = static_cast<double>(total) / 1e6;
    const double ours_rate = mb / best_ours;
    const double theirs_rate = mb / best_theirs;
    std::printf("hash_file       %8.1f MB/s  (%.3f s)\n", ours_rate, best_ours);
    std::printf("openssl dgst    %8.1f MB/s  (%.3f s)\n", theirs_rate, best_theirs);
    std::printf("ratio           %8.3f  (goal >= 0.9)\n", ours_rate / theirs_rate);
    return 0;
}
