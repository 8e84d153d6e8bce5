// Helpers shared by the benchmarks that run whole update jobs: generated
// client folders (reused between runs), a signed manifest of them, sizes
// from the environment and wall-clock timing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/models/manifest_records.hpp"
#include "core/runtime/executor.hpp"
#include "core/updater/update_channel.hpp"
#include "core/updater/updater.hpp"
#include "support/manifest_signing.hpp"

namespace marlin::bench {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

struct ClientFile {
    std::string path;  // relative, "/"-separated
    std::uint64_t size = 0;
    std::string sha256;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The number in the environment variable, else `fallback`.
inline std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    if (const char* env = std::getenv(name); env != nullptr && *env != '\0') return std::strtoull(env, nullptr, 10);
    return fallback;
}

inline fs::path bench_base(std::string_view leaf) {
    const char* env = std::getenv("MARLIN_BENCH_DIR");
    const fs::path base = env != nullptr && *env != '\0' ? fs::path(env) : fs::path("/tmp");
    return base / leaf;
}

// The pseudo-random words of file `seed`, so that no two files share content.
class FileWords {
public:
    explicit FileWords(std::uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    std::uint64_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return x_;
    }

private:
    std::uint64_t x_;
};

inline std::string file_bytes(std::uint64_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    FileWords words(seed);
    for (std::uint64_t i = 0; i < size; i += 8) {
        const std::uint64_t x = words.next();
        const std::uint64_t n = std::min<std::uint64_t>(8, size - i);
        for (std::uint64_t b = 0; b < n; ++b) bytes[i + b] = static_cast<char>((x >> (8 * b)) & 0xff);
    }
    return bytes;
}

// Planned files `count` of them, about `total` bytes in all, sizes varying
// from half to one and a half times the mean, 100 to a folder.
inline std::vector<ClientFile> plan_client(std::uint64_t count, std::uint64_t total) {
    std::vector<ClientFile> files;
    files.reserve(count);
    const std::uint64_t mean = std::max<std::uint64_t>(1, total / count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t size = std::max<std::uint64_t>(1, mean / 2 + mean * (i % 11) / 10);
        std::string path = "data/d";
        path += std::to_string(i / 100);
        path += "/f";
        path += std::to_string(i);
        path += ".bin";
        files.push_back({std::move(path), size, {}});
    }
    return files;
}

// Writes the planned files under `dir` with their digests in "index.txt",
// unless a complete set of the same plan is there already; fills in the
// digests either way.
inline bool prepare_client(const fs::path& dir, std::vector<ClientFile>& files) {
    const fs::path index = dir / "index.txt";
    if (fs::exists(dir / ".complete")) {
        std::ifstream in(index);
        std::string path, digest;
        std::uint64_t size = 0;
        std::size_t i = 0;
        while (in >> path >> size >> digest && i < files.size()) {
            if (path != files[i].path || size != files[i].size) break;
            files[i++].sha256 = digest;
        }
        if (i == files.size()) return true;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) return false;
    std::printf("generating %zu files in %s ...\n", files.size(), dir.c_str());
    std::fflush(stdout);
    std::ofstream list(index);
    std::uint64_t seed = 1;
    for (ClientFile& f : files) {
        const std::string bytes = file_bytes(f.size, seed++);
        f.sha256 = crypto::sha256_hex(std::string_view(bytes));
        const fs::path path = dir / f.path;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
        list << f.path << ' ' << f.size << ' ' << f.sha256 << '\n';
    }
    list.close();
    std::ofstream(dir / ".complete") << "ok\n";
    return static_cast<bool>(list);
}

inline test_support::SignedManifest signed_manifest_of(const test_support::TestSigningKey& signer,
                                                       const std::vector<ClientFile>& files) {
    models::Manifest manifest = test_support::sample_manifest({});
    for (const ClientFile& f : files) {
        manifest.files.push_back(models::Entry{f.path, f.size, f.sha256, std::nullopt, std::nullopt});
    }
    return test_support::sign_manifest(signer, manifest);
}

// Serves one signed manifest and its signature; nothing else.
class ManifestOnlySource final : public updater::UpdateSource {
public:
    explicit ManifestOnlySource(test_support::SignedManifest manifest) : manifest_(std::move(manifest)) {}

    Result<std::string> fetch(std::string_view name, std::uint64_t) override {
        if (name == updater::kManifestResource) return manifest_.bytes;
        if (name == updater::signature_resource(crypto::sha256_hex(std::string_view(manifest_.bytes)))) {
            return manifest_.signature;
        }
        return models::fail(Code::UPDATE_NETWORK);
    }

private:
    test_support::SignedManifest manifest_;
};

// Runs a shell command, failing the benchmark when it does not succeed;
// its wall time.
inline double timed_command(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double took = seconds_since(start);
    if (status != 0) {
        std::fprintf(stderr, "command failed (%d): %s\n", status, command.c_str());
        std::exit(1);
    }
    return took;
}

// The list of relative paths, one a line, for xargs.
inline fs::path write_path_list(const fs::path& dir, const std::vector<ClientFile>& files) {
    const fs::path list = dir / "paths.lst";
    std::ofstream out(list);
    for (const ClientFile& f : files) out << f.path << '\n';
    return list;
}

inline std::uint64_t total_bytes(const std::vector<ClientFile>& files) {
    std::uint64_t total = 0;
    for (const ClientFile& f : files) total += f.size;
    return total;
}

// A benchmark has no window: the status pushes are dropped unrun.
class NoWindow final : public runtime::Executor {
public:
    void post(std::function<void()>) override {}
};

inline runtime::Executor& no_window() {
    static NoWindow executor;
    return executor;
}

// An updater whose manifest comes from `source` and whose downloads always
// fail (setting `downloaded`), over the cache folder `cache` as it is: what
// a launcher start in front of a client that is already complete builds.
// None when it cannot be made.
inline std::shared_ptr<updater::Updater> offline_updater(std::string_view key_text, const std::filesystem::path& cache,
                                                         std::shared_ptr<updater::UpdateSource> source,
                                                         std::atomic<bool>& downloaded) {
    auto made = updater::Updater::create(key_text, cache, no_window(), [](models::UpdateStatus) {});
    if (!made) {
        std::fprintf(stderr, "cannot create the updater\n");
        return nullptr;
    }
    std::shared_ptr<updater::Updater> updater = std::move(*made);
    updater->api = std::move(source);
    updater->download_task = [&downloaded](updater::PlanEntry, updater::GameRoot,
                                           const runtime::CancelToken&) -> Result<updater::InstalledFile> {
        downloaded = true;
        return models::fail(Code::UPDATE_DOWNLOAD);
    };
    return updater;
}

// The same over an emptied cache folder, with the manifest of `files`.
inline std::shared_ptr<updater::Updater> offline_updater(const test_support::TestSigningKey& signer,
                                                         const std::filesystem::path& cache,
                                                         const std::vector<ClientFile>& files,
                                                         std::atomic<bool>& downloaded) {
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
    std::filesystem::create_directories(cache, ec);
    return offline_updater(signer.key_text(), cache,
                           std::make_shared<ManifestOnlySource>(signed_manifest_of(signer, files)), downloaded);
}

// Opens and flushes every file, 32 at a time; gives the seconds taken.
inline double flush_each(const std::vector<fs::path>& paths) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 32; ++i) {
        workers.emplace_back([&] {
            for (std::size_t k = next++; k < paths.size(); k = next++) {
                const int fd = ::open(paths[k].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                ::fsync(fd);
                ::close(fd);
            }
        });
    }
    for (auto& w : workers) w.join();
    return seconds_since(start);
}

// Moves `path` (when there) into `base`/"set-aside" instead of deleting
// it, so that a measured run never creates files just after thousands were
// deleted: on a file system without a journal, ext4 passes over every inode
// freed in the last minute when it picks one for a new file, which costs
// each create a scan of the inode table under its folder's lock (here it
// took more than a tenth of the install's CPU). A real install does not
// follow the deletion of a whole client by a few seconds.
inline void set_aside(const fs::path& path, const fs::path& base) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    const fs::path aside = base / "set-aside";
    fs::create_directories(aside, ec);
    fs::rename(path, aside / std::to_string(counter++), ec);
    if (ec) fs::remove_all(path, ec);
}

// Deletes what set_aside moved there; once the measurements are over.
inline void clear_set_aside(const fs::path& base) {
    std::error_code ec;
    fs::remove_all(base / "set-aside", ec);
}

// The first line of /proc/loadavg: the ratios are only comparable at a
// similar load.
inline std::string load_average() {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load;
}

// The median of the values (the upper one of an even count).
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace marlin::bench
