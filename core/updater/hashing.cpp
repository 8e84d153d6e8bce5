/*
 * Hashes a confined file in buffer-sized reads, passing the pause gate before each one.
 * hash_open_file does the reading with a caller's scratch; hash_file adds the path look-up, the
 * opening and the timings; hash_file_blocking wraps that for a pool thread and lets no exception
 * out.
 */
#include "core/updater/hashing.hpp"

#include <cerrno>
#include <cstdint>

#include "core/crypto/hex.hpp"
#include "core/platform/log.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/log_domain.hpp"
#include "core/updater/staging_names.hpp"

namespace marlin::updater {
namespace {

// The whole first component is compared, so a longer name that merely begins like the staging
// folder does not match.
bool is_staging_path(std::string_view path) noexcept { return path.substr(0, path.find('/')) == kStagingFolderName; }

}  // namespace

Result<FileDigest> hash_open_file(platform::ConfinedFile& file, std::string_view path, PauseGate& pause,
                                  HashScratch& scratch) {
    // Checked before the context is fed, so these exits leave nothing to reset.
    if (is_staging_path(path)) {
        const auto stat = file.stat();
        if (!stat) return std::unexpected(write_error(stat.error()));
        if (stat->links != 1) return std::unexpected(path_error());
    }
    crypto::Sha256& sha = scratch.sha();
    const auto buffer = scratch.buffer();
    std::uint64_t total = 0;
    // With full reads a 70,000-byte file takes three rounds: 65,536 bytes, 4,464, then the 0 that
    // ends the loop.
    while (true) {
        // Cancellation is made to look like a failed read, so both share the exit that resets the
        // context.
        const auto got = pause.pass() ? file.read(buffer) : platform::confined_fail(ECANCELED);
        if (!got) {
            // The scratch serves the next file: what this one fed must go.
            sha.reset();
            return std::unexpected(read_error());
        }
        if (*got == 0) break;
        sha.update(crypto::ByteView(buffer.data(), *got));
        total += *got;
    }
    return FileDigest{crypto::to_hex(sha.finish()), total};
}

Result<std::string> hash_file(const platform::ConfinedRoot& root, std::string_view path, PauseGate pause,
                              SharedTimings& timings) {
    const auto started = pause.clock().now();
    // A missing file passes this look-up as an empty optional and fails at open_read instead.
    if (auto meta = safe_metadata(root, path); !meta) return std::unexpected(meta.error());

    auto file = root.open_read(path);
    if (!file) return std::unexpected(read_error());
    HashScratch scratch;
    auto hashed = hash_open_file(*file, path, pause, scratch);
    if (!hashed) return std::unexpected(hashed.error());

    const double ms = elapsed_ms(started, pause.clock().now());
    timings.update([&](models::UpdateTimings& t) {
        t.hashingMs += ms;
        t.hashedFiles += 1;
        t.hashBytes += hashed->bytes;
    });
    return std::move(hashed->digest);
}

Result<std::string> hash_file_blocking(GameRoot root, std::string path, PauseGate pause,
                                       std::shared_ptr<SharedTimings> timings) noexcept {
    if (!root || !timings) return std::unexpected(read_error());
    try {
        return hash_file(*root, path, std::move(pause), *timings);
    } catch (...) {
        platform::log::caught(kLogDomain, "hash_file_blocking");
        return std::unexpected(read_error());
    }
}

}  // namespace marlin::updater
