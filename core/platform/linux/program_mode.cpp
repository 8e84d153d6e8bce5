/*
 * Adds the owner's execute bit to a regular file, working through one descriptor so that the file
 * checked is the file changed.
 */
#include "core/platform/program_mode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace marlin::platform {

OsResult<void> allow_owner_execution(const std::filesystem::path& program) {
    // O_NOFOLLOW refuses a symbolic link as the last path component; O_NONBLOCK keeps a FIFO from
    // blocking the open before its type is checked.
    const int fd = ::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return os_fail(ErrorKind::other, "open the program", errno);
    struct stat st {};
    OsResult<void> result;
    if (::fstat(fd, &st) != 0) {
        result = os_fail(ErrorKind::other, "stat the program", errno);
    } else if (!S_ISREG(st.st_mode)) {
        result = os_fail(ErrorKind::other, "the program is not a regular file");
    } else if ((st.st_mode & S_IXUSR) == 0 && ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR) != 0) {
        result = os_fail(ErrorKind::other, "mark the program executable", errno);
    }
    ::close(fd);
    return result;
}

}  // namespace marlin::platform
