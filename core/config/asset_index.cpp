#include "core/config/asset_index.hpp"

#include <algorithm>

#include "core/config/asset_key_hash.hpp"

namespace marlin::config {

std::optional<ComputedAssetIndex> compute_asset_index(const std::vector<std::string>& keys) {
    std::vector<std::string> sorted(keys);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;

    // Start with twice as many slots as keys; when no seed in a round gives
    // every key a slot of its own, double the slots. Distinct keys always end
    // in success, long before the slot count could matter.
    std::size_t size = 1;
    while (size < keys.size() * 2) size *= 2;
    for (;; size *= 2) {
        for (std::uint64_t seed = 0; seed < 4096; ++seed) {
            std::vector<std::int32_t> slots(size, -1);
            bool clash = false;
            for (std::size_t i = 0; i < keys.size() && !clash; ++i) {
                std::int32_t& slot = slots[asset_key_hash(keys[i], seed) & (size - 1)];
                if (slot != -1)
                    clash = true;
                else
                    slot = static_cast<std::int32_t>(i);
            }
            if (!clash) return ComputedAssetIndex{seed, std::move(slots)};
        }
    }
}

}  // namespace marlin::config
