// Game files come from the update channel without modes. The system the
// client was made for starts any program file; this one only a file marked
// executable, so the start marks the client's program first.
#pragma once

#include <filesystem>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

// Lets the owner execute the regular file at `program` (its other mode bits
// stay as they are). A symbolic link or anything but a regular file is
// refused.
OsResult<void> allow_owner_execution(const std::filesystem::path& program);

}  // namespace marlin::platform
