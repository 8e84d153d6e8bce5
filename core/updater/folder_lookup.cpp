/*
 * Cuts a path into folder and name, opens the folder once and looks names up through its handle,
 * keeping "absent" (an empty optional) apart from failure (an error).
 */
#include "core/updater/folder_lookup.hpp"

namespace marlin::updater {

FolderAndName split_at_folder(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    // "data/a.bin" gives "data" and "a.bin". "/a" gives "/" and "a": cutting at 0 would leave the
    // empty folder, which stands for the root.
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

Result<std::optional<platform::ConfinedFolder>> open_lookup_folder(const platform::ConfinedRoot& root,
                                                                   std::string_view folder) {
    auto opened = root.open_folder(folder);
    if (opened) return std::optional<platform::ConfinedFolder>(std::move(*opened));
    if (opened.error().not_found()) return std::nullopt;
    return std::unexpected(path_error(opened.error()));
}

Result<std::optional<Metadata>> folder_metadata(const platform::ConfinedFolder& folder, std::string_view name) {
    const auto stat = folder.stat(name);
    if (!stat) {
        if (stat.error().not_found()) return std::nullopt;
        return std::unexpected(path_error(stat.error()));
    }
    const Metadata meta = to_metadata(*stat);
    if (meta.is_reparse_point()) return std::unexpected(path_error());
    return meta;
}

}  // namespace marlin::updater
