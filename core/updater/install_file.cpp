#include "core/updater/install_file.hpp"

#include "core/updater/confinement.hpp"

namespace marlin::updater {

void mark_overlay_compressed(const platform::ConfinedRoot&, std::string_view) noexcept {}

Result<void> install_staged_file(const platform::ConfinedRoot& root, std::string_view staged,
                                 std::string_view target) {
    if (auto parent = ensure_parent(root, target); !parent) return std::unexpected(parent.error());
    if (auto meta = safe_metadata(root, staged); !meta) return std::unexpected(meta.error());
    mark_overlay_compressed(root, staged);
    if (auto moved = root.rename(staged, target); !moved) return std::unexpected(write_error(moved.error()));
    return {};
}

}  // namespace marlin::updater
