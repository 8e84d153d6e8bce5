// Reading a whole file into memory, or piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "core/platform/os_error.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Reads the whole regular file at `path` (symbolic links are followed).
// Failure kinds: not_found (the file or a folder on its path is missing),
// is_directory, not_regular (device, pipe, socket: never opened for a
// blocking read), too_large (more than `max_bytes`, whether the size was
// known up front or the file grew while it was read), other (no
// permission, read error, ...).
OsResult<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// A regular file read in pieces, for files too large to be wanted whole in
// memory. Opening follows the rules of read_file, with its failure kinds
// (too_large when it is longer than `max_bytes` now).
class FileChunks {
public:
    static OsResult<FileChunks> open(const std::filesystem::path& path, std::size_t max_bytes);

    FileChunks(FileChunks&& other) noexcept = default;
    FileChunks& operator=(FileChunks&& other) noexcept = default;
    FileChunks(const FileChunks&) = delete;
    FileChunks& operator=(const FileChunks&) = delete;
    ~FileChunks() = default;

    // The length of the file when it was opened.
    std::uint64_t size() const noexcept { return size_; }
    // Up to `room` next bytes into `into`; 0 at the end. too_large once the
    // bytes read pass `max_bytes` (the file grew while it was read).
    OsResult<std::size_t> read(char* into, std::size_t room);

private:
    FileChunks(int fd, std::uint64_t size, std::size_t max_bytes) noexcept : fd_(fd), size_(size), left_(max_bytes) {}

    UniqueFd fd_;
    std::uint64_t size_ = 0;
    // What may still be read before the file counts as too large.
    std::size_t left_ = 0;
};

}  // namespace marlin::platform
