// This test program's own fsync, through which every flush of the core goes:
// a test can make flushes fail or hold them.
#pragma once

#include <functional>
#include <string>

namespace marlin::updater::testing {

// Stands in for fsync while set; none restores the real call.
void set_flush_hook(std::function<int(int)> hook);

int real_fsync(int fd);

// The path the descriptor is open on, empty when it cannot be read.
std::string path_of(int fd);

}  // namespace marlin::updater::testing
