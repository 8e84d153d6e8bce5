// A verified launcher update waiting to be installed: the release and the
// installer bytes exactly as their signature check accepted them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/self_update/release_document.hpp"

namespace marlin::self_update {

struct ReadyPackage {
    ReleaseRecord release;
    std::vector<std::uint8_t> installer;
};

}  // namespace marlin::self_update
