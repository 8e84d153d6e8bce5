/*
 * Reads, writes, resizes, inspects and closes one open file through its descriptor, and turns
 * failures into errno codes. Once the file is closed, its operations answer EBADF, except close
 * itself, which then succeeds and does nothing. Reads, writes and resizes that a signal interrupts
 * are started again.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform/confined_file.hpp"
#include "core/platform/linux/confined_statx.hpp"

namespace marlin::platform {

ConfinedResult<std::size_t> ConfinedFile::read(std::span<std::uint8_t> buffer) {
    if (!fd_) return confined_fail(EBADF);
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return confined_fail(errno);
    }
}

// One write may take only part of the data: if 4 of 10 bytes are accepted, the loop goes on with
// the other 6. After an error, earlier parts may already be in the file.
ConfinedResult<void> ConfinedFile::write_all(std::span<const std::uint8_t> bytes) {
    if (!fd_) return confined_fail(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return confined_fail(errno);
        }
        // Without this, a write that takes nothing would be repeated forever.
        if (n == 0) return confined_fail(EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

ConfinedResult<void> ConfinedFile::flush() {
    if (!fd_) return confined_fail(EBADF);
    if (::fsync(fd_.get()) != 0) return confined_fail(errno);
    return {};
}

ConfinedResult<void> ConfinedFile::make_runnable() {
    if (!fd_) return confined_fail(EBADF);
    struct stat st{};
    if (::fstat(fd_.get(), &st) != 0) return confined_fail(errno);
    const mode_t mode = st.st_mode & 07777;
    // Copies each read bit to the matching execute bit: 0444 >> 2 is 0111, so 0644 becomes 0755
    // and 0600 becomes 0700.
    if (::fchmod(fd_.get(), mode | ((mode & 0444) >> 2)) != 0) return confined_fail(errno);
    return {};
}

ConfinedResult<void> ConfinedFile::truncate(std::uint64_t length) {
    if (!fd_) return confined_fail(EBADF);
    // off_t is signed, so a length of 2^63 or more would turn negative in the cast below.
    if (length > static_cast<std::uint64_t>(INT64_MAX)) return confined_fail(EFBIG);
    for (;;) {
        if (::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0) return {};
        if (errno != EINTR) return confined_fail(errno);
    }
}

ConfinedResult<EntryStat> ConfinedFile::stat() const {
    if (!fd_) return confined_fail(EBADF);
    return confined_detail::statx_entry(fd_.get(), "", AT_EMPTY_PATH);
}

ConfinedResult<void> ConfinedFile::close() {
    if (!fd_) return {};
    // The descriptor is gone whatever close answers; EINTR must not retry.
    const int result = ::close(fd_.release());
    if (result != 0 && errno != EINTR) return confined_fail(errno);
    return {};
}

}  // namespace marlin::platform
