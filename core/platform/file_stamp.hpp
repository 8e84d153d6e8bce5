// What the file system tells about one entry, and the stamp the
// verification cache compares to notice that a file changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/platform/confined_error.hpp"

namespace marlin::platform {

// A time as the file system keeps it: seconds since 1970 (negative before)
// and the nanoseconds within that second.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    friend bool operator==(const FileTime&, const FileTime&) = default;
};

enum class EntryKind : std::uint8_t { directory, regular, symlink, other };

// Device and inode: two names with the same identity are one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Metadata of an entry itself (a link is described, never followed).
struct EntryStat {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
    std::uint64_t links = 0;
    FileIdentity identity;
    FileTime modified;
    // Inode change time: moves with every write, rename, chmod or new link.
    FileTime changed;
    // Absent when the file system keeps no birth time.
    std::optional<FileTime> born;

    friend bool operator==(const EntryStat&, const EntryStat&) = default;
};

// Size and times as nanoseconds since 1970, in the 100 ns steps that the
// recorded stamps have always used (the Windows file-time unit), so records
// written on either system compare alike.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t created = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Nanoseconds since 1970 rounded down to a multiple of 100; none for a time
// before 1970 or beyond 64 bits.
std::optional<std::uint64_t> unix_nanoseconds(FileTime time) noexcept;

// The creation time a stamp uses, in the form of `unix_nanoseconds`.
// Without a birth time a regular file falls back to its inode change time:
// the cache only needs a value that differs once the file was replaced or
// rewritten, and the change time always moves then (even when a copy keeps
// the old size and last-write time), while nothing the verification does
// (reading, hashing, counting links) moves it. The cost is an extra hash
// after a chmod or a new hard link. A constant would miss a replacement that
// keeps size and last-write time. A folder gets none instead: its change
// time moves whenever an entry is added or removed, so a game folder's
// record would never be accepted twice; "no creation time" on both sides
// still matches.
std::optional<std::uint64_t> creation_nanoseconds(const EntryStat& stat) noexcept;

// Size, last-write and creation time; none when a time is unusable.
std::optional<FileStamp> file_stamp(const EntryStat& stat) noexcept;

// What stat_path describes when the last component is a link: the link
// itself, or what it points to.
enum class LastLink : std::uint8_t { describe, follow };

// Metadata by path, outside any confined root (the program's own folders,
// the game folder's own path).
ConfinedResult<EntryStat> stat_path(std::string_view path, LastLink last_link);

}  // namespace marlin::platform
