// The game folder as a confined root, link-refusing look-ups through it, and
// the mappers that turn file failures into the catalogue's records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/platform/confined_root.hpp"
#include "core/platform/file_stamp.hpp"

namespace marlin::updater {

// Shared, read-only, by a job, its download tasks and their blocking work.
using GameRoot = std::shared_ptr<const platform::ConfinedRoot>;

// The attribute bits callers test, as the records have always named them.
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;

// One entry as the updater uses it. A symbolic link is kind `other` with the
// reparse-point attribute.
struct Metadata {
    enum class Kind : std::uint8_t { directory, regular, other };

    Kind kind = Kind::other;
    std::uint32_t attributes = 0;
    std::uint64_t length = 0;
    // Nanoseconds since 1970 in 100 ns steps; none when the time lies before
    // 1970 or does not fit (see platform::creation_nanoseconds for where a
    // file system without birth times takes `created` from).
    std::optional<std::uint64_t> modified;
    std::optional<std::uint64_t> created;
    std::uint64_t links = 0;
    platform::FileIdentity identity;

    bool is_directory() const noexcept { return kind == Kind::directory; }
    bool is_regular() const noexcept { return kind == Kind::regular; }
    bool is_reparse_point() const noexcept { return (attributes & kFileAttributeReparsePoint) != 0; }

    friend bool operator==(const Metadata&, const Metadata&) = default;
};

Metadata to_metadata(const platform::EntryStat& stat) noexcept;

// The game folder opened as the root, or "UPDATE_PATH": the path must be
// absolute, exist, be a folder and not itself be a link (links above it are
// not examined). "." and ".." steps, repeated and trailing "/" are resolved
// in the text first, so that none of them can lead the system through a
// link at the folder itself.
Result<GameRoot> open_root(std::string_view folder);

// The metadata of `path` (components separated by "/") looked up one
// component at a time without following a link: none when a component does
// not exist, and for the empty path; "UPDATE_PATH" for any other failure, a
// link at any component, a component before the last that is not a folder,
// and for a path that is absolute or holds an empty, "." or ".." component.
// The last component may be of any kind; callers test it.
Result<std::optional<Metadata>> safe_metadata(const platform::ConfinedRoot& root, std::string_view path);

// Creates the folders above `path` (never the entry itself): "UPDATE_PATH"
// from the look-ups before and after, "UPDATE_WRITE" when a folder cannot
// be made.
Result<void> ensure_parent(const platform::ConfinedRoot& root, std::string_view path);

// Each mapper gives the record of its one code for any failure; the failure
// itself is discarded unread.
ErrorRecord path_error() noexcept;      // "UPDATE_PATH"
ErrorRecord write_error() noexcept;     // "UPDATE_WRITE"
ErrorRecord folder_error() noexcept;    // "GAME_FOLDER_INVALID"
ErrorRecord download_error() noexcept;  // "UPDATE_DOWNLOAD"
ErrorRecord read_error() noexcept;      // "UPDATE_READ"
// What an aborted download attempt gives back; the job has already failed
// or been dropped by then, so the code only has to be one of the download's.
ErrorRecord aborted_error() noexcept;

template <class Failure>
ErrorRecord path_error(const Failure&) noexcept {
    return path_error();
}
template <class Failure>
ErrorRecord write_error(const Failure&) noexcept {
    return write_error();
}
template <class Failure>
ErrorRecord folder_error(const Failure&) noexcept {
    return folder_error();
}
template <class Failure>
ErrorRecord download_error(const Failure&) noexcept {
    return download_error();
}

}  // namespace marlin::updater
