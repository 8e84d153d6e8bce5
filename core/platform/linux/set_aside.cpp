#include "core/platform/set_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "core/platform/file_names.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

namespace {

constexpr std::uint32_t kMaxAttempts = 1000;

enum class Outcome { moved, taken, failed };

// Moves `from` to `to` in `folder` only if `to` does not exist. Where the
// file system cannot rename without replacing, a hard link (which also
// refuses an existing name) and the removal of the old name do the same.
Outcome move_without_replacing(int folder, const char* from, const char* to, int& code) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return Outcome::moved;
    code = errno;
    if (code == EEXIST) return Outcome::taken;
    if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP) return Outcome::failed;

    if (::linkat(folder, from, folder, to, 0) != 0) {
        code = errno;
        return code == EEXIST ? Outcome::taken : Outcome::failed;
    }
    if (::unlinkat(folder, from, 0) != 0) {
        code = errno;
        // The file now has both names; drop the new one so that nothing
        // changed, and report the failure.
        ::unlinkat(folder, to, 0);
        return Outcome::failed;
    }
    return Outcome::moved;
}

}  // namespace

OsResult<std::filesystem::path> set_aside_damaged_file(const std::filesystem::path& file, WallTime now) {
    const std::filesystem::path parent = file.parent_path();
    const std::string name = file.filename().string();
    if (parent.empty() || name.empty() || name == "." || name == "..") {
        return os_fail(ErrorKind::other, "missing parent");
    }
    UniqueFd folder{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!folder) return std::unexpected(OsError::from_errno(errno, "open parent"));

    for (std::uint32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::string aside = set_aside_file_name(name, now, attempt);
        int code = 0;
        switch (move_without_replacing(folder.get(), name.c_str(), aside.c_str(), code)) {
            case Outcome::moved: ::fsync(folder.get()); return parent / aside;
            case Outcome::taken: continue;
            case Outcome::failed: return std::unexpected(OsError::from_errno(code, "set aside"));
        }
    }
    return os_fail(ErrorKind::already_exists, "set aside: every name is taken", EEXIST);
}

}  // namespace marlin::platform
