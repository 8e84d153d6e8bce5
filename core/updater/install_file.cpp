#include "core/updater/install_file.hpp"

#include "core/text/ascii.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/folder_lookup.hpp"

namespace marlin::updater {

void mark_overlay_compressed(const platform::ConfinedRoot&, std::string_view) noexcept {}

bool installs_as_program(std::string_view target) noexcept {
    constexpr std::string_view kEnding = ".exe";
    const std::string_view name = target.substr(target.rfind('/') + 1);
    return name.size() > kEnding.size() &&
           text::ascii_equal_ignoring_case(name.substr(name.size() - kEnding.size()), kEnding);
}

namespace {

Result<void> move_into_place(const platform::ConfinedRoot& root, std::string_view staged, std::string_view target) {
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

Result<Metadata> installed(const Result<std::optional<Metadata>>& meta) {
    if (!meta) return std::unexpected(meta.error());
    if (!*meta) return std::unexpected(write_error());
    return **meta;
}

}  // namespace

Result<Metadata> install_staged_file(const platform::ConfinedRoot& root, std::string_view staged,
                                     std::string_view target) {
    // Nearly always the target's folder is there and holds no entry of
    // that name, or a file: then one handle of the folder, reached with
    // the root's link-refusing resolution, answers both look-ups of the
    // target. Each look-up of the whole path costs one resolution per
    // component, and on a busy file system a look-up waits on the folders
    // that other files are being created in. Anything else takes the
    // careful road, which makes the folders and gives the exact error.
    const FolderAndName at = split_at_folder(target);
    if (auto folder = open_lookup_folder(root, at.folder); folder && *folder) {
        const auto existing = folder_metadata(**folder, at.name);
        if (existing && (!*existing || (*existing)->is_regular())) {
            if (auto moved = move_into_place(root, staged, target); !moved) return std::unexpected(moved.error());
            return installed(folder_metadata(**folder, at.name));
        }
    }
    if (auto parent = ensure_parent(root, target); !parent) return std::unexpected(parent.error());
    if (auto moved = move_into_place(root, staged, target); !moved) return std::unexpected(moved.error());
    return installed(safe_metadata(root, target));
}

}  // namespace marlin::updater
