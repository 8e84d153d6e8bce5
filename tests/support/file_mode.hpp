// The permission bits of a path itself (a link is not followed); 0 when it
// cannot be looked at.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace marlin::test_support {

inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace marlin::test_support
