/*
 * Resolves relative paths beneath one folder held open as a descriptor, refusing "..", absolute
 * paths and links on the way. A path is first split into checked components; these are then opened
 * either by the kernel in one openat2 call or by a walk from parent to child, as decided when the
 * root was opened. Operations that act on a name rather than on an open file (stat, mkdir, unlink,
 * rename) open the parent folder this way and apply an *at() call to the last component. The views
 * from the split point into the caller's path, which must outlive them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <span>
#include <utility>

#include "core/platform/confined_root.hpp"
#include "core/platform/linux/confined_statx.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {
namespace {

using Components = std::span<const std::string_view>;

// Answers the new descriptor, or -1 with the reason left in errno, which callers read at once.
long openat2_beneath(int dirfd, const char* path, int flags, mode_t mode) {
    open_how how{};
    // Widened through unsigned, so that a set top bit is not sign-extended into the upper half;
    // openat2 refuses flag bits it does not know.
    how.flags = static_cast<std::uint64_t>(static_cast<unsigned>(flags));
    // openat2 refuses a mode without O_CREAT.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    // EAGAIN is the kernel asking for a retry after a concurrent rename.
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
        // The limit keeps constant renames from holding the caller here: after the first call
        // there are at most 16 retries, 17 calls in all.
        if (fd >= 0 || attempt >= 16 || (errno != EINTR && errno != EAGAIN)) return fd;
    }
}

// ENOSYS before Linux 5.6; EPERM from sandboxes whose filters do not know it.
bool openat2_available(int dirfd) {
    const long fd = openat2_beneath(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return true;
    }
    // Another error still shows that the kernel knows the call, so it counts as available and the
    // real error appears on first use.
    return errno != ENOSYS && errno != EPERM;
}

std::string join(Components parts) {
    std::string text;
    for (const auto part : parts) {
        if (!text.empty()) text += '/';
        text += part;
    }
    return text;
}

// A link met where a folder was asked for gives ENOTDIR from O_DIRECTORY;
// report it as the link it is, like RESOLVE_NO_SYMLINKS does.
int link_or(int error, int dir, const std::string& name) {
    struct stat st{};
    if (error == ENOTDIR && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    return error;
}

// The walk: every component opened from its parent with O_NOFOLLOW. The
// components were checked, so a link is the only way out, and a link is
// refused at every step.
ConfinedResult<UniqueFd> walk_open(int root, Components parts, int flags, mode_t mode) {
    // Owns the folder reached so far, while `current` only borrows its number. The root descriptor
    // is never put in here, so it is not closed.
    UniqueFd held;
    int current = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string name(parts[i]);
        const int fd = ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is passed by value, before the fstatat inside link_or can overwrite it.
        if (fd < 0) return confined_fail(link_or(errno, current, name));
        // The old parent is closed only now, after its child has been opened from it.
        held = UniqueFd(fd);
        current = fd;
    }
    const std::string last(parts.back());
    for (;;) {
        const int fd = ::openat(current, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return confined_fail(link_or(errno, current, last));
    }
}

// Opens `parts` beneath `root` by the chosen method. `parts` must not be empty, since the walk
// takes its last element; split_relative_path never succeeds with an empty list. `mode` matters
// only together with O_CREAT.
ConfinedResult<UniqueFd> open_beneath(int root, ConfinedRoot::Resolution resolution, Components parts, int flags,
                                      mode_t mode = 0) {
    if (resolution == ConfinedRoot::Resolution::walk) return walk_open(root, parts, flags, mode);
    const std::string text = join(parts);
    // RESOLVE_NO_SYMLINKS refuses a link at the last component too (ELOOP);
    // O_NOFOLLOW would turn that into ENOTDIR where a folder is asked for.
    if ((flags & O_DIRECTORY) == 0) flags |= O_NOFOLLOW;
    const long fd = openat2_beneath(root, text.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return confined_fail(errno);
    return UniqueFd(static_cast<int>(fd));
}

// Runs `action(parent descriptor, last name)` with the folder that holds the
// last component opened beneath the root. The name is a single component,
// so an *at() call on it cannot leave that folder.
template <class Action>
auto at_parent(int root, ConfinedRoot::Resolution resolution, Components parts, Action&& action)
    -> decltype(action(0, std::string())) {
    const std::string name(parts.back());
    // A single component lies directly in the root, so there is no parent to open and the root's
    // descriptor is used as it is. Otherwise the parent's descriptor stays open until the action
    // has returned.
    if (parts.size() == 1) return action(root, name);
    auto parent = open_beneath(root, resolution, parts.first(parts.size() - 1), O_PATH | O_DIRECTORY);
    if (!parent) return std::unexpected(parent.error());
    return action(parent->get(), name);
}

// Does not open the entry itself, so a link in last place is described as a link, while a link
// earlier in the path is still an error.
ConfinedResult<EntryStat> stat_parts(int root, ConfinedRoot::Resolution resolution, Components parts) {
    return at_parent(root, resolution, parts, [](int dir, const std::string& name) {
        return confined_detail::statx_entry(dir, name.c_str(), AT_SYMLINK_NOFOLLOW);
    });
}

// A descriptor opened for data must be a regular file: a folder, a FIFO or a
// device is refused.
ConfinedResult<ConfinedFile> regular_only(UniqueFd fd, auto&& adopt) {
    // On refusal `fd` still owns the descriptor and closes it; release passes it on only after the
    // check.
    if (auto regular = confined_detail::require_regular(fd.get()); !regular) return std::unexpected(regular.error());
    return adopt(fd.release());
}

}  // namespace

// Splits strictly instead of normalizing: "a/b" gives "a" and "b", while "a//b", "a/" and "./a"
// are EINVAL. EXDEV marks paths that try to leave the root: "/a" and "a/../b", even though the
// latter would end up inside.
ConfinedResult<std::vector<std::string_view>> split_relative_path(std::string_view path) {
    if (path.empty()) return confined_fail(EINVAL);
    if (path.find('\0') != std::string_view::npos) return confined_fail(EINVAL);
    if (path.front() == '/') return confined_fail(EXDEV);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty part comes from a doubled or a trailing slash.
        if (part.empty() || part == ".") return confined_fail(EINVAL);
        if (part == "..") return confined_fail(EXDEV);
        parts.push_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Prefers openat2 and falls back to the walk only for ENOSYS, the code that a failed probe is
// turned into. Other errors, such as a folder that does not exist, are returned without a second
// try.
ConfinedResult<ConfinedRoot> ConfinedRoot::open(std::string_view folder) {
    auto root = open(folder, Resolution::kernel);
    if (!root && root.error().code == ENOSYS) return open(folder, Resolution::walk);
    return root;
}

ConfinedResult<ConfinedRoot> ConfinedRoot::open(std::string_view folder, Resolution resolution) {
    if (folder.empty() || folder.front() != '/') return confined_fail(EINVAL);
    // "/" alone is allowed and has nothing to split. For longer paths the split serves as a check
    // only, so "/a/../b" and "/a/" are refused, with EINVAL whatever the split answered.
    if (folder.size() > 1 && !split_relative_path(folder.substr(1))) return confined_fail(EINVAL);
    const std::string text(folder);
    // O_NOFOLLOW with O_PATH would give a descriptor of a link itself;
    // O_DIRECTORY then refuses it, so a link at the folder is ENOTDIR.
    const int fd = ::open(text.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return confined_fail(errno);
    // Closes the descriptor if the probe below fails; the walk then opens the folder anew.
    UniqueFd held(fd);
    if (resolution == Resolution::kernel && !openat2_available(fd)) return confined_fail(ENOSYS);
    return ConfinedRoot(held.release(), resolution);
}

ConfinedResult<EntryStat> ConfinedRoot::stat(std::string_view path) const {
    if (!fd_) return confined_fail(EBADF);
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    return stat_parts(fd_.get(), resolution_, *parts);
}

ConfinedResult<EntryStat> ConfinedRoot::stat_root() const {
    if (!fd_) return confined_fail(EBADF);
    return confined_detail::statx_entry(fd_.get(), "", AT_EMPTY_PATH);
}

ConfinedResult<ConfinedFile> ConfinedRoot::open_read(std::string_view path) const {
    if (!fd_) return confined_fail(EBADF);
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal before regular_only
    // refuses it.
    auto fd = open_beneath(fd_.get(), resolution_, *parts, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return std::unexpected(fd.error());
    return regular_only(std::move(*fd), [](int raw) { return ConfinedFile(raw); });
}

ConfinedResult<ConfinedFile> ConfinedRoot::open_write(std::string_view path, WriteMode mode) const {
    if (!fd_) return confined_fail(EBADF);
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    // Creates a missing file but not its missing parent folders. Without O_APPEND or O_TRUNC,
    // existing content stays and writing starts at offset 0.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY;
    if (mode == WriteMode::append) flags |= O_APPEND;
    if (mode == WriteMode::truncate) flags |= O_TRUNC;
    // The permissions apply only to a file created here, and the umask can still reduce them.
    auto fd = open_beneath(fd_.get(), resolution_, *parts, flags, 0644);
    if (!fd) return std::unexpected(fd.error());
    return regular_only(std::move(*fd), [](int raw) { return ConfinedFile(raw); });
}

ConfinedResult<void> ConfinedRoot::make_folder(std::string_view path) const {
    if (!fd_) return confined_fail(EBADF);
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    return at_parent(fd_.get(), resolution_, *parts, [](int dir, const std::string& name) -> ConfinedResult<void> {
        if (::mkdirat(dir, name.c_str(), 0755) != 0) return confined_fail(errno);
        return {};
    });
}

// Goes through the prefixes from the top: for "a/b/c" it handles "a", "a/b" and "a/b/c", making
// those that are missing. Folders that already exist are fine, so a repeated call succeeds. After
// an error, the folders made so far remain.
ConfinedResult<void> ConfinedRoot::make_folders(std::string_view path) const {
    if (!fd_) return confined_fail(EBADF);
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    const Components all(*parts);
    const auto check = [](const EntryStat& stat) -> ConfinedResult<void> {
        if (stat.kind == EntryKind::directory) return {};
        // Stat does not follow links, so even a link to a folder is refused here.
        return confined_fail(stat.kind == EntryKind::symlink ? ELOOP : ENOTDIR);
    };
    for (std::size_t count = 1; count <= all.size(); ++count) {
        const Components prefix = all.first(count);
        auto existing = stat_parts(fd_.get(), resolution_, prefix);
        if (existing) {
            if (auto ok = check(*existing); !ok) return ok;
            continue;
        }
        // Only a missing entry may be created; an error such as a denied access ends the call.
        if (!existing.error().not_found()) return std::unexpected(existing.error());
        auto made =
            at_parent(fd_.get(), resolution_, prefix, [](int dir, const std::string& name) -> ConfinedResult<void> {
                if (::mkdirat(dir, name.c_str(), 0755) != 0) return confined_fail(errno);
                return {};
            });
        if (made) continue;
        if (made.error().code != EEXIST) return made;
        // Someone else made it meanwhile: fine if it is a folder.
        auto raced = stat_parts(fd_.get(), resolution_, prefix);
        if (!raced) return std::unexpected(raced.error());
        if (auto ok = check(*raced); !ok) return ok;
    }
    return {};
}

// Without AT_REMOVEDIR, unlinkat refuses folders, and for a link it removes the link, not its
// target.
ConfinedResult<void> ConfinedRoot::remove_file(std::string_view path) const {
    if (!fd_) return confined_fail(EBADF);
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    return at_parent(fd_.get(), resolution_, *parts, [](int dir, const std::string& name) -> ConfinedResult<void> {
        if (::unlinkat(dir, name.c_str(), 0) != 0) return confined_fail(errno);
        return {};
    });
}

ConfinedResult<void> ConfinedRoot::rename(std::string_view from, std::string_view to) const {
    if (!fd_) return confined_fail(EBADF);
    const auto source = split_relative_path(from);
    if (!source) return std::unexpected(source.error());
    const auto target = split_relative_path(to);
    if (!target) return std::unexpected(target.error());
    // The calls are nested so that both parent folders are open when renameat runs. A link as the
    // source is itself renamed, and an existing target file is replaced.
    return at_parent(fd_.get(), resolution_, *source, [&](int source_dir, const std::string& source_name) {
        return at_parent(fd_.get(), resolution_, *target,
                         [&](int target_dir, const std::string& target_name) -> ConfinedResult<void> {
                             if (::renameat(source_dir, source_name.c_str(), target_dir, target_name.c_str()) != 0) {
                                 return confined_fail(errno);
                             }
                             return {};
                         });
    });
}

ConfinedResult<ConfinedFolder> ConfinedRoot::open_folder(std::string_view path) const {
    if (!fd_) return confined_fail(EBADF);
    // The empty path stands for the root itself; split_relative_path would refuse it. Opening "."
    // gives the folder a descriptor of its own, independent of this root's lifetime.
    if (path.empty()) {
        const int fd = ::openat(fd_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return confined_fail(errno);
        return ConfinedFolder(fd);
    }
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    auto fd = open_beneath(fd_.get(), resolution_, *parts, O_PATH | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    return ConfinedFolder(fd->release());
}

ConfinedResult<std::vector<std::string>> ConfinedRoot::list_folder(std::string_view path) const {
    if (!fd_) return confined_fail(EBADF);
    const auto parts = split_relative_path(path);
    if (!parts) return std::unexpected(parts.error());
    // O_RDONLY rather than O_PATH, because entries cannot be read through an O_PATH descriptor.
    auto fd = open_beneath(fd_.get(), resolution_, *parts, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    DIR* dir = ::fdopendir(fd->get());
    if (dir == nullptr) return confined_fail(errno);
    // After fdopendir succeeds, the stream owns the descriptor and closedir closes it; keeping it
    // here too would close it twice.
    fd->release();
    std::vector<std::string> names;
    int error = 0;
    for (;;) {
        // readdir answers null both at the end and on failure; only an errno that was zero before
        // the call tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    if (error != 0) return confined_fail(error);
    // readdir gives no fixed order; sorting by bytes makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

ConfinedResult<std::uint64_t> ConfinedRoot::free_space() const {
    if (!fd_) return confined_fail(EBADF);
    struct statvfs vfs{};
    if (::fstatvfs(fd_.get(), &vfs) != 0) return confined_fail(errno);
    // f_bavail, the blocks open to unprivileged users, is counted in f_frsize units; f_bsize
    // stands in when that is zero.
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    const std::uint64_t blocks = vfs.f_bavail;
    // Tested by division, because the product itself could wrap around to a small number; the
    // answer is then the largest value.
    if (unit != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / unit) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return blocks * unit;
}

ConfinedResult<std::string> ConfinedRoot::final_path() const {
    if (!fd_) return confined_fail(EBADF);
    char link[32] = "/proc/self/fd/";
    // The prefix is 14 characters long, so the number starts at link + 14; the last byte is kept
    // back for the terminating NUL.
    const auto end = std::to_chars(link + 14, link + sizeof link - 1, fd_.get()).ptr;
    *end = '\0';
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link, path.data(), path.size());
        if (n < 0) return confined_fail(errno);
        // readlink cuts a long path without an error, so a completely filled buffer may hold only
        // part of it. The size then doubles, 256 to 512 and so on, until at least one byte is left
        // over.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    // A removed folder reads as "PATH (deleted)", and a folder moved away
    // from the place we cannot see: only a path that still leads to this
    // very folder is its final path.
    if (path.empty() || path.front() != '/') return confined_fail(ENOENT);
    const auto self = stat_root();
    if (!self) return std::unexpected(self.error());
    // No links left means that the folder has been removed, even if its descriptor still works.
    if (self->links == 0) return confined_fail(ENOENT);
    const auto there = stat_path(path, LastLink::follow);
    if (!there || there->kind != EntryKind::directory || there->identity != self->identity) {
        return confined_fail(ENOENT);
    }
    return path;
}

}  // namespace marlin::platform
