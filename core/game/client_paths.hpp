// The file-state snapshot of a client's required files: taken right after
// the client-file check and again just before the client starts, so that a
// file changed in between stops the launch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/game/launches/client_files.hpp"
#include "core/models/error_record.hpp"
#include "core/platform/file_stamp.hpp"

namespace marlin::game {

// One required file, in list order. Times are file times (100 ns units
// since 1601-01-01 UTC); each is none when the system gives no usable
// value.
struct ClientFileState {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> last_write;
    std::optional<std::uint64_t> created;

    friend bool operator==(const ClientFileState&, const ClientFileState&) = default;
};

// A time as a file time; none before 1601 or beyond 64 bits.
std::optional<std::uint64_t> to_file_time(platform::FileTime time) noexcept;

// The state of one entry. Without a birth time a regular file's creation
// is its inode change time: that moves with every write and replacement,
// even one that puts the old size and last-write time back, so a snapshot
// still notices it.
ClientFileState client_file_state(const platform::EntryStat& stat) noexcept;

// For each required path of `files`, in order, the state of its game folder
// joined with the path (links followed); the first that cannot be read
// stops the walk with "GAME_FOLDER_INVALID". Two snapshots of unchanged
// files are equal.
Result<std::vector<ClientFileState>> collect_client_paths(const launches::ClientFiles& files);

}  // namespace marlin::game
