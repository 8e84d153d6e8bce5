#include "core/platform/program_path.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "core/platform/linux/installed_program.hpp"

namespace marlin::platform {
namespace {

// What the kernel appends to an executable's link once its file is no
// longer on the disk under that name.
constexpr std::string_view kDeleted = " (deleted)";

OsResult<std::string> read_link(const std::filesystem::path& link) {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) return std::unexpected(OsError::from_errno(errno, "program path"));
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        // The link may have been cut: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

bool is_file_of(const std::string& path, const struct stat& running) {
    struct stat named{};
    return ::stat(path.c_str(), &named) == 0 && named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

}  // namespace

OsResult<std::filesystem::path> installed_program_path(const std::filesystem::path& exe_link) {
    auto text = read_link(exe_link);
    if (!text) return std::unexpected(text.error());
    if (text->empty() || text->front() != '/') return os_fail(ErrorKind::other, "program path");
    if (!text->ends_with(kDeleted)) return std::filesystem::path{*text};
    // The link itself still leads to the running file, gone from the disk
    // or not; a file whose own name ends that way is taken at its word.
    struct stat running{};
    if (::stat(exe_link.c_str(), &running) != 0) return std::unexpected(OsError::from_errno(errno, "program path"));
    if (is_file_of(*text, running)) return std::filesystem::path{*text};
    // The running file was replaced (an upgrade installs the new version
    // under the same name) or removed: the program is where it was
    // installed, as long as a program is there again.
    text->resize(text->size() - kDeleted.size());
    if (text->empty() || text->front() != '/') return os_fail(ErrorKind::other, "program path");
    struct stat installed{};
    if (::stat(text->c_str(), &installed) != 0) return std::unexpected(OsError::from_errno(errno, "program path"));
    if (!S_ISREG(installed.st_mode)) return os_fail(ErrorKind::not_regular, "program path");
    return std::filesystem::path{*text};
}

OsResult<std::filesystem::path> program_path() { return installed_program_path("/proc/self/exe"); }

}  // namespace marlin::platform
