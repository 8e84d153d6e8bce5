// Computing the exact-match index of a set of file keys: a seed and a
// power-of-two slot array in which every key has a slot of its own, so a
// lookup is one hash and one comparison. The table generator runs it at
// build time; tests that assemble a table of their own use it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marlin::config {

struct ComputedAssetIndex {
    std::uint64_t seed = 0;
    std::vector<std::int32_t> slots;  // file position or -1
};

// Nothing when the keys are not distinct.
std::optional<ComputedAssetIndex> compute_asset_index(const std::vector<std::string>& keys);

}  // namespace marlin::config
