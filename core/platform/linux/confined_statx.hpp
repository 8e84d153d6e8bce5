// statx shared by the confined root, its files and path metadata.
#pragma once

#include "core/platform/confined_error.hpp"
#include "core/platform/file_stamp.hpp"

namespace marlin::platform::confined_detail {

// statx(dirfd, name, flags | AT_NO_AUTOMOUNT) turned into an EntryStat.
ConfinedResult<EntryStat> statx_entry(int dirfd, const char* name, int flags);

}  // namespace marlin::platform::confined_detail
