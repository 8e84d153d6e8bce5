#include "core/platform/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/platform/linux/unique_fd.hpp"

namespace marlin::platform {

namespace {

bool is_single_component(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

OsResult<PrivateFolder> PrivateFolder::create(const std::filesystem::path& parent, std::string_view prefix) {
    if (!parent.is_absolute() || !is_single_component(prefix)) {
        return os_fail(ErrorKind::other, "private folder: bad parent or prefix");
    }
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(OsError::from_errno(errno, "private folder: create parent"));
    }
    std::string name_template = (parent / std::string(prefix)).string() + "XXXXXX";
    // mkdtemp picks a name that did not exist and makes it 0700 in one step.
    if (::mkdtemp(name_template.data()) == nullptr) {
        return std::unexpected(OsError::from_errno(errno, "private folder: create"));
    }
    UniqueFd fd(::open(name_template.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        ::rmdir(name_template.c_str());
        return std::unexpected(OsError::from_errno(error, "private folder: open"));
    }
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0) {
        ::rmdir(name_template.c_str());
        return os_fail(ErrorKind::other, "private folder: not private");
    }
    return PrivateFolder(fd.release(), std::filesystem::path(name_template));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), written_(std::move(other.written_)) {}

PrivateFolder::~PrivateFolder() {
    if (fd_ >= 0) ::close(fd_);
}

OsResult<std::filesystem::path> PrivateFolder::write_new_file(std::string_view name,
                                                              std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || !is_single_component(name)) return os_fail(ErrorKind::other, "private file: bad name");
    const std::string file_name(name);
    UniqueFd file(::openat(fd_, file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(OsError::from_errno(errno, "private file: create"));
    written_.push_back(file_name);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno, "private file: write"));
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(file.get()) != 0) return std::unexpected(OsError::from_errno(errno, "private file: flush"));
    // Runnable only once it is whole.
    if (::fchmod(file.get(), 0700) != 0) return std::unexpected(OsError::from_errno(errno, "private file: mode"));
    // A descriptor still open for writing would make starting it fail
    // with "text file busy".
    file.reset();
    return path_ / file_name;
}

void PrivateFolder::remove() noexcept {
    if (fd_ < 0) return;
    for (const std::string& name : written_) ::unlinkat(fd_, name.c_str(), 0);
    written_.clear();
    ::close(std::exchange(fd_, -1));
    ::rmdir(path_.c_str());
}

}  // namespace marlin::platform
