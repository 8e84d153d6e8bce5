/*
 * Reads regular files with an upper limit on their size. FileChunks::open refuses other kinds of
 * file and sizes over the limit, FileChunks::read then hands out pieces while counting down the
 * same limit, and read_file joins the pieces into one string. Errors come back as values,
 * including running out of memory in read_file.
 */
#include "core/platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

OsResult<FileChunks> FileChunks::open(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused
    // below as not regular anyway.
    UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (!fd) return std::unexpected(OsError::from_errno(errno, "open"));
    struct stat info{};
    // The checks look at the opened descriptor, not the path, so they hold for the very file that
    // is read later.
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(OsError::from_errno(errno, "fstat"));
    if (S_ISDIR(info.st_mode)) return os_fail(ErrorKind::is_directory, "is a directory", EISDIR);
    if (!S_ISREG(info.st_mode)) return os_fail(ErrorKind::not_regular, "not a regular file");
    if (info.st_size < 0) return os_fail(ErrorKind::other, "fstat");
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return os_fail(ErrorKind::too_large, "file too large");
    return FileChunks(fd.release(), static_cast<std::uint64_t>(info.st_size), max_bytes);
}

OsResult<std::size_t> FileChunks::read(char* into, std::size_t room) {
    for (;;) {
        const ssize_t got = ::read(fd_.get(), into, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno, "read"));
        }
        const auto n = static_cast<std::size_t>(got);
        // A file can grow after open measured it, so the bytes that really arrive are counted too.
        // With 10 left and 12 read, the call fails and the bytes already in the buffer must not be
        // used.
        if (n > left_) return os_fail(ErrorKind::too_large, "file too large");
        left_ -= n;
        return n;
    }
}

OsResult<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto file = FileChunks::open(path, max_bytes);
    if (!file) return std::unexpected(file.error());
    std::string content;
    try {
        // The size is a hint that saves reallocations; the loop below reads until end of file,
        // whatever the size was.
        content.reserve(static_cast<std::size_t>(file->size()));
    } catch (const std::bad_alloc&) {
        return os_fail(ErrorKind::other, "out of memory", ENOMEM);
    }
    char buffer[16384];
    for (;;) {
        const auto got = file->read(buffer, sizeof buffer);
        if (!got) return std::unexpected(got.error());
        // Zero bytes means end of file, since the buffer is never empty.
        if (*got == 0) break;
        try {
            content.append(buffer, *got);
        } catch (const std::bad_alloc&) {
            return os_fail(ErrorKind::other, "out of memory", ENOMEM);
        }
    }
    return content;
}

}  // namespace marlin::platform
