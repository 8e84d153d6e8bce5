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

namespace marlin::platform {

class PrivateFolder {
public:
    // Makes "<parent>/<prefix>XXXXXX" (random letters) with mode 0700 and
    // checks that it is a folder owned by this user that nobody else may
    // enter. `parent` is created (0700) when it is missing but its own
    // parent exists.
    static OsResult<PrivateFolder> create(const std::filesystem::path& parent, std::string_view prefix);

    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    // Closes the folder; what it holds stays (see remove()).
    ~PrivateFolder();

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

    int fd_ = -1;
    std::filesystem::path path_;
    std::vector<std::string> written_;
};

}  // namespace marlin::platform
