#include "core/platform/program_path.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace marlin::platform {

OsResult<std::filesystem::path> program_path() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::unexpected(OsError::from_errno(errno, "program path"));
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            if (buffer.empty() || buffer.front() != '/') return os_fail(ErrorKind::other, "program path");
            return std::filesystem::path{buffer};
        }
        // The link may have been cut: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace marlin::platform
