/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, so
 * whoever opens the name finds the old contents or the new, not a mixture. The order matters:
 * write, fsync, close, rename, then fsync of the folder; renaming before the flush could leave the
 * name on incomplete data after a crash. Both names are resolved through one open folder
 * descriptor, so they stay in the same folder even if its path changes meanwhile. Injected faults
 * are asked for just before the step they stand for.
 */
#include "core/platform/atomic_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "core/platform/file_names.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/platform/wall_time.hpp"

namespace marlin::platform {

namespace {

// Shared by every replacement in the process: together with the process id
// it keeps temporary names apart even when the clock repeats a value.
std::atomic<std::uint64_t> temporary_counter{0};

// Zero means carry on; any other value is treated as the errno of a failed step.
int injected(const ReplaceFaults* faults, ReplaceStep step) {
    if (faults == nullptr || !faults->fail) return 0;
    return faults->fail(step);
}

std::unexpected<OsError> failure(int code, std::string_view what) {
    return std::unexpected(OsError::from_errno(code, what));
}

// mkdir -p with private folders; folders that exist are fine.
OsResult<void> make_folders(const std::filesystem::path& folder) {
    struct stat info{};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return failure(ENOTDIR, "create parent");
    }
    if (errno != ENOENT) return failure(errno, "create parent");
    const std::filesystem::path above = folder.parent_path();
    // The recursion stops at a folder that exists, or where the parent is empty or the path
    // itself, as with "/".
    if (!above.empty() && above != folder) {
        if (auto made = make_folders(above); !made) return made;
    }
    // EEXIST is accepted because another process may create the folder after the stat above; if
    // the name is a file instead, the caller's O_DIRECTORY open fails.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure(errno, "create parent");
    return {};
}

OsResult<void> write_all(int fd, std::string_view bytes, const ReplaceFaults* faults) {
    const std::size_t chunk_limit =
        (faults != nullptr && faults->max_write_chunk != 0) ? faults->max_write_chunk : bytes.size();
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so done advances by what was taken: 10 bytes with a
    // chunk limit of 4 go out as 4, 4 and 2 at best.
    while (done < bytes.size()) {
        if (const int code = injected(faults, ReplaceStep::write); code != 0) return failure(code, "write");
        std::size_t want = bytes.size() - done;
        if (want > chunk_limit) want = chunk_limit;
        const ssize_t wrote = ::write(fd, bytes.data() + done, want);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return failure(errno, "write");
        }
        // Without this, a write that takes nothing would repeat forever.
        if (wrote == 0) return failure(EIO, "write");
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

}  // namespace

OsResult<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                       const ReplaceFaults* faults) {
    const std::filesystem::path parent = target.parent_path();
    const std::string name = target.filename().string();
    if (parent.empty() || name.empty() || name == "." || name == "..") {
        return os_fail(ErrorKind::other, "missing parent");
    }

    if (const int code = injected(faults, ReplaceStep::create_parent); code != 0) {
        return failure(code, "create parent");
    }
    if (auto made = make_folders(parent); !made) return made;
    UniqueFd folder{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!folder) return failure(errno, "open parent");

    const std::string temporary = temporary_file_name(name, static_cast<std::uint64_t>(::getpid()), wall_time_now(),
                                                      temporary_counter.fetch_add(1, std::memory_order_relaxed));

    if (const int code = injected(faults, ReplaceStep::create_temporary); code != 0) {
        return failure(code, "create temporary");
    }
    // O_EXCL makes a name that is already taken fail, so an existing file is not overwritten here.
    UniqueFd file{
        ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (!file) return failure(errno, "create temporary");

    // From here on every failure removes the temporary file.
    auto abandon = [&](OsError error) -> OsResult<void> {
        // The caller captured the error beforehand, so an errno changed by this cleanup cannot
        // replace it.
        file.reset();
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return std::unexpected(error);
    };

    if (auto wrote = write_all(file.get(), bytes, faults); !wrote) return abandon(wrote.error());

    if (const int code = injected(faults, ReplaceStep::flush); code != 0) {
        return abandon(OsError::from_errno(code, "flush"));
    }
    if (::fsync(file.get()) != 0) return abandon(OsError::from_errno(errno, "flush"));

    if (const int code = injected(faults, ReplaceStep::close); code != 0) {
        return abandon(OsError::from_errno(code, "close"));
    }
    // close releases the descriptor even when it reports an error.
    if (::close(file.release()) != 0) return abandon(OsError::from_errno(errno, "close"));

    if (const int code = injected(faults, ReplaceStep::rename); code != 0) {
        return abandon(OsError::from_errno(code, "rename"));
    }
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        return abandon(OsError::from_errno(errno, "rename"));
    }

    ::fsync(folder.get());
    // The new contents already stand under the name, so the folder flush does not affect the
    // result.
    return {};
}

}  // namespace marlin::platform
