#include "core/updater/install_file.hpp"

#include "core/text/ascii.hpp"
#include "core/updater/confinement.hpp"

namespace marlin::updater {

void mark_overlay_compressed(const platform::ConfinedRoot&, std::string_view) noexcept {}

bool installs_as_program(std::string_view target) noexcept {
    constexpr std::string_view ending = ".exe";
    const std::string_view name = target.substr(target.rfind('/') + 1);
    return name.size() > ending.size() &&
           text::ascii_equal_ignoring_case(name.substr(name.size() - ending.size()), ending);
}

Result<void> install_staged_file(const platform::ConfinedRoot& root, std::string_view staged,
                                 std::string_view target) {
    if (auto parent = ensure_parent(root, target); !parent) return std::unexpected(parent.error());
    if (auto meta = safe_metadata(root, staged); !meta) return std::unexpected(meta.error());
    if (installs_as_program(target)) {
        auto file = root.open_read(staged);
        if (!file) return std::unexpected(write_error(file.error()));
        if (auto runnable = file->make_runnable(); !runnable) return std::unexpected(write_error(runnable.error()));
    }
    mark_overlay_compressed(root, staged);
    if (auto moved = root.rename(staged, target); !moved) return std::unexpected(write_error(moved.error()));
    return {};
}

}  // namespace marlin::updater
