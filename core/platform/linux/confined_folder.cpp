/*
 * Looks up and opens entries directly inside one folder, relative to its open descriptor. Each
 * name is first checked to be a single component and then passed to a call that does not follow a
 * link, so that neither lookup leaves the folder.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "core/platform/confined_folder.hpp"
#include "core/platform/linux/confined_statx.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {
namespace {

// One component, so that an *at() call on it stays in the folder.
ConfinedResult<std::string> single_name(std::string_view name) {
    // A NUL inside the name would end the C string early: of five characters with a NUL in third
    // place, the kernel would see two.
    if (name.empty() || name == "." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return confined_fail(EINVAL);
    }
    if (name == "..") return confined_fail(EXDEV);
    return std::string(name);
}

}  // namespace

ConfinedResult<EntryStat> ConfinedFolder::stat(std::string_view name) const {
    if (!fd_) return confined_fail(EBADF);
    const auto text = single_name(name);
    if (!text) return std::unexpected(text.error());
    return confined_detail::statx_entry(fd_.get(), text->c_str(), AT_SYMLINK_NOFOLLOW);
}

ConfinedResult<ConfinedFile> ConfinedFolder::open_read(std::string_view name) const {
    if (!fd_) return confined_fail(EBADF);
    const auto text = single_name(name);
    if (!text) return std::unexpected(text.error());
    int fd = -1;
    do {
        fd = ::openat(fd_.get(), text->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return confined_fail(errno);
    // Owns the descriptor during the check, so that a refused entry is closed on return; release
    // then hands it to the file.
    UniqueFd held(fd);
    if (auto regular = confined_detail::require_regular(fd); !regular) return std::unexpected(regular.error());
    return ConfinedFile(held.release());
}

}  // namespace marlin::platform
