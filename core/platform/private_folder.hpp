// A folder that only this user may enter, made fresh under a name nobody
// could have taken beforehand, for a file the launcher writes and then
// runs. Nobody else can put a file there, replace one, or plant a link, so
// what runs is what was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/os_error.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

// The owner and mode bits of a folder as the system reports them.
struct FolderOwnership {
    std::uint32_t owner = 0;
    std::uint32_t mode = 0;
};

// Whether a folder keeps its entries where they are for user `self`: no
// other user may rename or replace what it holds. True when it belongs to
// `self` or to root (any other owner may change its mode at will) and
// neither group nor others may write to it, unless it is sticky (then only
// an entry's owner may move that entry).
bool keeps_entries_in_place(FolderOwnership folder, std::uint32_t self) noexcept;

class PrivateFolder {
public:
    // Makes "<parent>/<prefix>XXXXXX" (random letters) with mode 0700 and
    // checks that it is a folder owned by this user that nobody else may
    // enter. `parent` is created (0700) when it is missing but its own
    // parent exists. Links on the way to `parent` are resolved first; then
    // `parent` and every folder above it must keep their entries in place
    // (keeps_entries_in_place), or else another user could move the new
    // folder away and put one of their own where it was: refused (kind
    // other) without making anything. path() is the resolved path.
    static OsResult<PrivateFolder> create(const std::filesystem::path& parent, std::string_view prefix);

    // Removes what earlier hand-overs left under `parent`: each folder
    // "<prefix>" followed by six letters or digits that is a folder (never
    // a link) of this user closed to others, with what it holds, entry by
    // entry below it and never through a link. Only under a parent that
    // create() would use; anything else there stays. Returns how many
    // folders went.
    static std::size_t remove_leftovers(const std::filesystem::path& parent, std::string_view prefix) noexcept;

    PrivateFolder(PrivateFolder&& other) noexcept = default;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    // Closes the folder; what it holds stays (see remove()).
    ~PrivateFolder() = default;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Creates the file `name` (one path component) in the folder, never
    // replacing or following anything that is there, writes `bytes`, forces
    // them to disk and makes the file runnable by its owner only (0700).
    // Returns its full path.
    OsResult<std::filesystem::path> write_new_file(std::string_view name, std::span<const std::uint8_t> bytes);

    // Removes the files written through this object, then the folder.
    void remove() noexcept;

private:
    PrivateFolder(int fd, std::filesystem::path path) noexcept : fd_(fd), path_(std::move(path)) {}

    UniqueFd fd_;
    std::filesystem::path path_;
    std::vector<std::string> written_;
};

}  // namespace marlin::platform
