/*
 * Closes the descriptor a UniqueFd holds and marks it empty.
 */
#include "core/platform/unique_fd.hpp"

#include <unistd.h>

namespace marlin::platform {

void UniqueFd::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace marlin::platform
