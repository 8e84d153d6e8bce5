// statx shared by the confined root, its files and path metadata.
#pragma once

#include "core/platform/confined_error.hpp"
#include "core/platform/file_stamp.hpp"

namespace marlin::platform::confined_detail {

// statx(dirfd, name, flags | AT_NO_AUTOMOUNT) turned into an EntryStat.
ConfinedResult<EntryStat> statx_entry(int dirfd, const char* name, int flags);

// Keeps a descriptor opened with O_NONBLOCK (so that a FIFO cannot hang the
// open) only when it is a regular file, then clears O_NONBLOCK: EISDIR for
// a folder, EINVAL for anything else. The descriptor stays the caller's.
ConfinedResult<void> require_regular(int fd);

}  // namespace marlin::platform::confined_detail
