// A folder inside a confined root, opened once so that the entries in it can
// be looked up and read by their single name (see confined_root.hpp).
//
// The folder was reached with the root's link-refusing resolution, and a
// single name looked up from it with O_NOFOLLOW cannot leave it: a walk
// over many files of one folder pays for the ancestors once instead of once
// per file.
#pragma once

#include <string_view>

#include "core/platform/confined_error.hpp"
#include "core/platform/confined_file.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

// Stateless apart from its descriptor: every operation is const and may run
// on any number of threads at once. Move-only.
class ConfinedFolder {
public:
    ConfinedFolder() noexcept = default;
    ~ConfinedFolder() = default;
    ConfinedFolder(ConfinedFolder&& other) noexcept = default;
    ConfinedFolder& operator=(ConfinedFolder&& other) noexcept = default;
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    bool is_open() const noexcept { return static_cast<bool>(fd_); }

    // `name` is one component: EINVAL when it is empty, ".", holds a "/" or
    // a NUL byte, EXDEV for "..".

    // The entry itself, a link included (never followed).
    ConfinedResult<EntryStat> stat(std::string_view name) const;
    // A regular file for reading, as ConfinedRoot::open_read.
    ConfinedResult<ConfinedFile> open_read(std::string_view name) const;

private:
    friend class ConfinedRoot;
    explicit ConfinedFolder(int fd) noexcept : fd_(fd) {}

    UniqueFd fd_;
};

}  // namespace marlin::platform
