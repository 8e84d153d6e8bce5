/*
 * Fills an EntryStat from statx and checks that an open descriptor is a regular file. Lookups by
 * path and by descriptor both end in the same statx call, so their kinds, times and identities can
 * be compared.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <string>

#include "core/platform/file_stamp.hpp"
#include "core/platform/linux/confined_statx.hpp"

namespace marlin::platform {
namespace confined_detail {

ConfinedResult<EntryStat> statx_entry(int dirfd, const char* name, int flags) {
    struct statx sx{};
    constexpr unsigned kWanted =
        STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;
    if (::statx(dirfd, name, flags | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, kWanted, &sx) != 0) {
        return confined_fail(errno);
    }
    // The kernel reports in stx_mask which fields it filled in. Without these four the result
    // would be misleading, so their absence is ENODATA; the birth time may be missing and then
    // stays unset.
    constexpr unsigned kNeeded = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    if ((sx.stx_mask & kNeeded) != kNeeded) return confined_fail(ENODATA);

    EntryStat stat;
    const unsigned type = sx.stx_mode & S_IFMT;
    stat.kind = type == S_IFDIR   ? EntryKind::directory
                : type == S_IFREG ? EntryKind::regular
                : type == S_IFLNK ? EntryKind::symlink
                                  : EntryKind::other;
    stat.size = sx.stx_size;
    stat.links = sx.stx_nlink;
    // Device and inode number together, because an inode number is unique only within one file
    // system.
    stat.identity = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
    stat.modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    stat.changed = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    if ((sx.stx_mask & STATX_BTIME) != 0) stat.born = FileTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    return stat;
}

ConfinedResult<void> require_regular(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return confined_fail(errno);
    if (S_ISDIR(st.st_mode)) return confined_fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return confined_fail(EINVAL);
    // F_SETFL replaces the status flags as a whole, so they are read first; O_APPEND, for one, has
    // to survive.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return confined_fail(errno);
    return {};
}

}  // namespace confined_detail

ConfinedResult<EntryStat> stat_path(std::string_view path, LastLink last_link) {
    if (path.empty()) return confined_fail(ENOENT);
    // The C string would end at the NUL and name a different path.
    if (path.find('\0') != std::string_view::npos) return confined_fail(EINVAL);
    const std::string text(path);
    const int flags = last_link == LastLink::follow ? 0 : AT_SYMLINK_NOFOLLOW;
    return confined_detail::statx_entry(AT_FDCWD, text.c_str(), flags);
}

}  // namespace marlin::platform
