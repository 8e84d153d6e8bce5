// SHA-256 of a file inside the game folder, as the update job and the
// download tasks verify files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/sha256.hpp"

#include "core/models/error_record.hpp"
#include "core/platform/confined_root.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/pause_gate.hpp"
#include "core/updater/timings.hpp"

namespace marlin::updater {

// Every read asks for this many bytes, into one buffer per hash.
inline constexpr std::size_t kHashReadSize = 65'536;

// A buffer and a hash context, made once and reused for every file that
// one thread hashes in a row.
class HashScratch {
public:
    HashScratch() : buffer_(kHashReadSize) {}

    std::span<std::uint8_t> buffer() noexcept { return buffer_; }
    crypto::Sha256& sha() noexcept { return sha_; }

private:
    std::vector<std::uint8_t> buffer_;
    crypto::Sha256 sha_;
};

struct FileDigest {
    std::string digest;  // 64 lower-case hexadecimal characters
    std::uint64_t bytes = 0;
};

// The digest of an open file from where it stands to its end, reading
// `hash_read_size` bytes at a time and passing the gate before every read:
// "UPDATE_READ" for a cancelled job or a read failure. A file under the
// staging folder (by its `path`) must have exactly one name: its metadata
// unreadable "UPDATE_WRITE", more than one link "UPDATE_PATH". The timings
// are the caller's.
Result<FileDigest> hash_open_file(platform::ConfinedFile& file, std::string_view path, PauseGate& pause,
                                  HashScratch& scratch);

// The digest of the file at `path` (relative, "/"-separated) as 64
// lower-case hexadecimal characters. Blocking.
// - The path is looked up without following links first (safe_metadata):
//   its error ("UPDATE_PATH") is returned.
// - The file is opened for reading through the root: failure "UPDATE_READ"
//   (a missing file, a folder, anything but a regular file).
// - A file under the staging folder must have exactly one name: its
//   metadata unreadable "UPDATE_WRITE", more than one link "UPDATE_PATH".
//   Game files with several names are hashed as they are.
// - Before every read the gate is passed: a pause stops the reads until it
//   ends (the digest is the same); a cancelled job ends the hash with
//   "UPDATE_READ". A read failure is "UPDATE_READ".
// - On success, and only then, one change of `timings`: hashingMs += the
//   time since the start (paused time included, on the gate's clock),
//   hashedFiles += 1, hashBytes += the bytes read.
Result<std::string> hash_file(const platform::ConfinedRoot& root, std::string_view path, PauseGate pause,
                              SharedTimings& timings);

// The blocking-pool body that download tasks hand a hash to: it owns what
// it is given for as long as it runs, and any exception (an allocation)
// becomes "UPDATE_READ", as a lost blocking task does. Spawn it with a
// child of the job's token so that aborting the task ends the hash:
//   runtime::spawn_blocking([=] { return hash_file_blocking(root, path, gate, timings); }, token)
Result<std::string> hash_file_blocking(GameRoot root, std::string path, PauseGate pause,
                                       std::shared_ptr<SharedTimings> timings) noexcept;

}  // namespace marlin::updater
