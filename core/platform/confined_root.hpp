// Folder-confined file access: a folder opened once as a root, and every
// other access made through it with paths relative to it.
//
// No relative path can reach outside the root or through a link, whatever
// it holds: absolute paths, "..", ".", empty components and NUL bytes are
// refused before any system call, and the kernel resolves the rest beneath
// the root without following any symbolic link, at any component (a link
// created after the root was opened included). A link as the last component
// is described by `stat`, removed or replaced as an entry by `remove_file`
// and `rename`, and refused by every open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/confined_error.hpp"
#include "core/platform/confined_file.hpp"
#include "core/platform/confined_folder.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

// The components of a relative path ("/" between them), each non-empty and
// none "." or ".."; EINVAL for an empty path, an empty component, "." or a
// NUL byte, EXDEV for an absolute path or "..". The views point into `path`.
ConfinedResult<std::vector<std::string_view>> split_relative_path(std::string_view path);

enum class WriteMode : std::uint8_t {
    keep,      // created when missing, contents kept, written from the start
    append,    // created when missing, every write goes to the end
    truncate,  // created when missing, cut to length 0 by the open itself
};

// Stateless apart from its descriptor: every operation is const and may run
// on any number of threads at once. Move-only.
class ConfinedRoot {
public:
    // How relative paths are resolved. `kernel` hands the whole path to
    // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS. `walk` opens one
    // component at a time with O_NOFOLLOW, for kernels without openat2
    // (before 5.6) or sandboxes that refuse it; its guarantees are the same
    // because the components were checked beforehand.
    enum class Resolution : std::uint8_t { kernel, walk };

    // `folder`: an absolute path without empty, "." or ".." components and
    // without a trailing "/" (a trailing "/" or "." would make the system
    // follow a link at the folder itself). The folder itself must not be a
    // link (ENOTDIR); links above it are followed. Uses the kernel
    // resolution when this system offers it, else the walk.
    static ConfinedResult<ConfinedRoot> open(std::string_view folder);
    // The same with a chosen resolution; `kernel` fails with ENOSYS where
    // openat2 is missing.
    static ConfinedResult<ConfinedRoot> open(std::string_view folder, Resolution resolution);

    ConfinedRoot() noexcept = default;
    ~ConfinedRoot() = default;
    ConfinedRoot(ConfinedRoot&& other) noexcept = default;
    ConfinedRoot& operator=(ConfinedRoot&& other) noexcept = default;
    ConfinedRoot(const ConfinedRoot&) = delete;
    ConfinedRoot& operator=(const ConfinedRoot&) = delete;

    bool is_open() const noexcept { return static_cast<bool>(fd_); }
    Resolution resolution() const noexcept { return resolution_; }

    // The entry itself, a link at the last component included.
    ConfinedResult<EntryStat> stat(std::string_view path) const;
    // The root folder itself.
    ConfinedResult<EntryStat> stat_root() const;

    // A regular file for reading (a folder: EISDIR; a link: ELOOP; anything
    // else that is not a regular file: EINVAL, without blocking on it).
    ConfinedResult<ConfinedFile> open_read(std::string_view path) const;
    // A regular file for writing, created with mode 0644 when missing. Only
    // `WriteMode::truncate` changes an existing file before the caller can
    // look at it (its link count, say).
    ConfinedResult<ConfinedFile> open_write(std::string_view path, WriteMode mode) const;

    // One folder (mode 0755); EEXIST when the name is taken.
    ConfinedResult<void> make_folder(std::string_view path) const;
    // The folder and every missing folder above it, one component at a
    // time; a file or a link where a folder should be fails (ENOTDIR,
    // ELOOP). An existing folder is fine.
    ConfinedResult<void> make_folders(std::string_view path) const;

    // Removes a file (or a link itself); a folder fails with EISDIR.
    ConfinedResult<void> remove_file(std::string_view path) const;
    // Moves an entry, replacing a file at `to`.
    ConfinedResult<void> rename(std::string_view from, std::string_view to) const;

    // A folder for looking up the entries in it by name, reached like every
    // other path (a link at any component, the last one included: ELOOP; a
    // file on the way or at the end: ENOTDIR). The empty path is the root
    // itself.
    ConfinedResult<ConfinedFolder> open_folder(std::string_view path) const;

    // The names in a folder, without "." and "..", in byte order.
    ConfinedResult<std::vector<std::string>> list_folder(std::string_view path) const;

    // Bytes available to this user on the root's file system.
    ConfinedResult<std::uint64_t> free_space() const;

    // The absolute path of the folder as the system reports it now, links
    // resolved; ENOENT when the folder was removed or that path no longer
    // names it.
    ConfinedResult<std::string> final_path() const;

private:
    ConfinedRoot(int fd, Resolution resolution) noexcept : fd_(fd), resolution_(resolution) {}

    UniqueFd fd_;
    Resolution resolution_ = Resolution::kernel;
};

}  // namespace marlin::platform
