/*
 * Makes folders that other users cannot enter or swap, writes runnable files into them, and
 * removes them again, including ones left by earlier runs. Both creating and cleaning up first
 * resolve the parent and walk to it from the root, checking at each level that other users cannot
 * rename or replace entries. Work inside a folder then goes through open descriptors and single
 * names, without following links. A PrivateFolder keeps its descriptor, its path and the names it
 * wrote, which remove uses to undo them.
 */
#include "core/platform/private_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

namespace {

// mkdtemp's "XXXXXX".
constexpr std::size_t kRandomLetters = 6;
// How deep removal goes below a leftover folder; the installer's folder
// holds one file.
constexpr int kRemoveDepth = 8;

// Names that pass stay directly inside the folder they are used with: "a/b" and ".." would lead
// elsewhere, and a NUL would cut the name short in a system call.
bool is_single_component(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool folder_keeps_entries(int fd) noexcept {
    struct stat info{};
    // The mask 07777 keeps the sticky bit along with the permissions, as keeps_entries_in_place
    // depends on it. A failed fstat counts as not keeping entries.
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
           keeps_entries_in_place({info.st_uid, static_cast<std::uint32_t>(info.st_mode & 07777)}, ::geteuid());
}

// `parent` absolute, normalised and with every link resolved; a missing
// last folder is kept by name (its own parent must exist).
OsResult<std::filesystem::path> resolved(const std::filesystem::path& parent) {
    std::filesystem::path wanted = parent.lexically_normal();
    // A trailing slash leaves an empty last part: "/a/b/" has no filename, and parent_path turns
    // it into "/a/b". Without this, the missing-folder case below would take an empty name.
    if (!wanted.has_filename() && wanted != wanted.root_path()) wanted = wanted.parent_path();
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(wanted, error);
    if (!error) return real;
    if (error != std::errc::no_such_file_or_directory || wanted == wanted.root_path()) {
        return std::unexpected(OsError::from_errno(error.value(), "private folder: resolve parent"));
    }
    real = std::filesystem::canonical(wanted.parent_path(), error);
    if (error) return std::unexpected(OsError::from_errno(error.value(), "private folder: resolve parent"));
    // If /data links to /mnt/d and /data/x is missing, the result is /mnt/d/x. Creating x is left
    // to open_checked.
    return real / wanted.filename();
}

// What open_checked does when the last folder is missing: fail, or make it
// (0700).
enum class LastFolder : std::uint8_t { must_exist, create };

// Opens `path` (resolved) folder by folder from the root, never through a
// link, and checks that each keeps its entries in place: then nobody but
// this user and root can change what the path names.

OsResult<UniqueFd> open_checked(const std::filesystem::path& path, LastFolder last) {
    UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::unexpected(OsError::from_errno(errno, "private folder: open /"));
    // The root is checked as well, since whoever can replace its entries controls each path below
    // it.
    if (!folder_keeps_entries(folder.get())) return os_fail(ErrorKind::other, "private folder: / is open to others");
    const std::filesystem::path below = path.relative_path();
    for (auto part = below.begin(); part != below.end(); ++part) {
        const std::string name = part->string();
        if (name.empty()) continue;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // Each step opens one name relative to the folder just checked, so changes to the path
        // above cannot redirect the walk. A link put in after resolving makes the open fail.
        UniqueFd next(::openat(folder.get(), name.c_str(), flags));
        // A missing folder is made only as the last part, and only when the caller asked for it; a
        // gap higher up is an error.
        if (!next && errno == ENOENT && last == LastFolder::create && std::next(part) == below.end()) {
            // EEXIST means that somebody made the folder in the meantime. It is opened and checked
            // like any other, so this needs no trust in who made it.
            if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                return std::unexpected(OsError::from_errno(errno, "private folder: create parent"));
            }
            next = UniqueFd(::openat(folder.get(), name.c_str(), flags));
        }
        if (!next) return std::unexpected(OsError::from_errno(errno, "private folder: open parent"));
        if (!folder_keeps_entries(next.get())) {
            return os_fail(ErrorKind::other, "private folder: its parent, or a folder above it, is open to others");
        }
        // The move closes the parent's descriptor, so the walk holds no more than two at a time.
        folder = std::move(next);
    }
    return folder;
}

// Matches the prefix plus six ASCII letters or digits, the form mkdtemp produces: for prefix
// "tmp-", "tmp-aB3xY9" matches, while "tmp-notes" is one character short.
bool is_leftover_name(std::string_view name, std::string_view prefix) noexcept {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kRandomLetters) return false;
    for (const char c : name.substr(prefix.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// The names in an open folder, without "." and "..".
std::vector<std::string> entries_of(int folder) {
    // The names are gathered before the caller deletes anything, because removing entries during
    // readdir may upset the listing. A folder that cannot be listed gives an empty result.
    std::vector<std::string> names;
    // Opening "." gives the stream a descriptor of its own. fdopendir takes it over and closedir
    // closes it, while the caller's descriptor stays open.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(stream);
    return names;
}

// Empties an open folder: links and files are unlinked themselves, folders
// are entered without following links.
void remove_contents(int folder, int depth) {
    for (const std::string& name : entries_of(folder)) {
        struct stat info{};
        // Without AT_SYMLINK_NOFOLLOW a link to a folder would look like a folder; this way the
        // link itself is unlinked and its target is untouched.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            // The leftover's own contents are depth 0. Folders found at depth 8 stay, and so do
            // the folders above them, since a folder must be empty to be removed.
            if (depth >= kRemoveDepth) continue;
            // O_NOFOLLOW is still needed after the check above, as the entry could have become a
            // link in between.
            UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner) continue;
            remove_contents(inner.get(), depth + 1);
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

}  // namespace

// Tells whether other users are kept from renaming or deleting entries. An owner other than this
// user or root fails, as an owner can change the mode at will. Write access for group or others is
// accepted only with the sticky bit: root's 01777 passes, 0755 passes, and 0775 fails.
bool keeps_entries_in_place(FolderOwnership folder, std::uint32_t self) noexcept {
    if (folder.owner != self && folder.owner != 0) return false;
    const bool others_write = (folder.mode & (S_IWGRP | S_IWOTH)) != 0;
    return !others_write || (folder.mode & S_ISVTX) != 0;
}

OsResult<PrivateFolder> PrivateFolder::create(const std::filesystem::path& parent, std::string_view prefix) {
    if (!parent.is_absolute() || !is_single_component(prefix)) {
        return os_fail(ErrorKind::other, "private folder: bad parent or prefix");
    }
    auto real = resolved(parent);
    if (!real) return std::unexpected(real.error());
    // The descriptor is dropped here; what counts is that the walk succeeded, and that a missing
    // last folder now exists.
    if (auto checked = open_checked(*real, LastFolder::create); !checked) return std::unexpected(checked.error());
    // mkdtemp overwrites the X letters in place, so the string must be writable and then holds the
    // final name: "/tmp/up-XXXXXX" might become "/tmp/up-aB3xY9".
    std::string name_template = (*real / std::string(prefix)).string() + std::string(kRandomLetters, 'X');
    // mkdtemp picks a name that did not exist and makes it 0700 in one step;
    // the path up to it can no longer change under us.
    if (::mkdtemp(name_template.data()) == nullptr) {
        return std::unexpected(OsError::from_errno(errno, "private folder: create"));
    }
    UniqueFd fd(::open(name_template.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // rmdir may change errno, so the error from open is kept for the report.
        const int error = errno;
        ::rmdir(name_template.c_str());
        return std::unexpected(OsError::from_errno(error, "private folder: open"));
    }
    struct stat info{};
    // The opened folder itself is examined, so the descriptor kept from here on is known to be a
    // folder of this user with no access for others.
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0) {
        ::rmdir(name_template.c_str());
        return os_fail(ErrorKind::other, "private folder: not private");
    }
    return PrivateFolder(fd.release(), std::filesystem::path(name_template));
}

// Best effort: returns how many folders were removed entirely, and 0 when the parent is missing,
// fails its checks or an exception occurs.
std::size_t PrivateFolder::remove_leftovers(const std::filesystem::path& parent, std::string_view prefix) noexcept {
    try {
        if (!parent.is_absolute() || !is_single_component(prefix)) return 0;
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(parent, error);
        if (error) return 0;
        const auto folder = open_checked(real, LastFolder::must_exist);
        if (!folder) return 0;
        std::size_t removed = 0;
        for (const std::string& name : entries_of(folder->get())) {
            if (!is_leftover_name(name, prefix)) continue;
            UniqueFd leftover(::openat(folder->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info{};
            // A matching name alone is not enough. Only a folder of this user with no access for
            // others, as create makes them, is emptied.
            if (!leftover || ::fstat(leftover.get(), &info) != 0 || info.st_uid != ::geteuid() ||
                (info.st_mode & 0077) != 0) {
                continue;
            }
            remove_contents(leftover.get(), 0);
            // Removal succeeds only on an empty folder, so one whose contents could not be fully
            // deleted is not counted.
            if (::unlinkat(folder->get(), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
        }
        return removed;
    } catch (...) {
        return 0;
    }
}

OsResult<std::filesystem::path> PrivateFolder::write_new_file(std::string_view name,
                                                              std::span<const std::uint8_t> bytes) {
    if (!fd_ || !is_single_component(name)) return os_fail(ErrorKind::other, "private file: bad name");
    const std::string file_name(name);
    // O_EXCL refuses a name that already exists, so no earlier file is overwritten. Mode 0600
    // keeps the file from being run while it is incomplete.
    UniqueFd file(::openat(fd_.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(OsError::from_errno(errno, "private file: create"));
    // Noted before the first byte is written, so that remove also deletes a file whose writing
    // failed halfway.
    written_.push_back(file_name);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno, "private file: write"));
        }
        // A write may be short: if 4 of 10 bytes are taken, the next one starts at offset 4 with 6
        // to go.
        done += static_cast<std::size_t>(wrote);
    }
    // The data is flushed before the mode changes, so a write error that shows up late is still
    // reported and the file never becomes runnable.
    if (::fsync(file.get()) != 0) return std::unexpected(OsError::from_errno(errno, "private file: flush"));
    // Runnable only once it is whole.
    if (::fchmod(file.get(), 0700) != 0) return std::unexpected(OsError::from_errno(errno, "private file: mode"));
    // A descriptor still open for writing would make starting it fail
    // with "text file busy".
    file.reset();
    return path_ / file_name;
}

// Files go first, because rmdir needs an empty folder. Names not written through write_new_file
// are left alone, and then the folder stays too. After the first call the descriptor is gone and
// further calls return at once.
void PrivateFolder::remove() noexcept {
    if (!fd_) return;
    for (const std::string& name : written_) ::unlinkat(fd_.get(), name.c_str(), 0);
    written_.clear();
    fd_.reset();
    ::rmdir(path_.c_str());
}

}  // namespace marlin::platform
