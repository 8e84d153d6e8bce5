// Look-ups of the files of one folder through that folder's handle, with
// exactly the answers safe_metadata gives for the whole path: the folder
// is reached once with the root's link-refusing resolution, each file then
// costs one look-up of its own name.
#pragma once

#include <optional>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/platform/confined_folder.hpp"
#include "core/platform/confined_root.hpp"
#include "core/updater/confinement.hpp"

namespace marlin::updater {

// A relative path cut at its last "/": the folder is empty for a file at
// the top of the root. A leading "/" stays in the folder, whose opening then
// refuses it.
struct FolderAndName {
    std::string_view folder;
    std::string_view name;
};
FolderAndName split_at_folder(std::string_view path) noexcept;

// The folder that holds the files: none when one of its components does not
// exist; "UPDATE_PATH" for a link or a non-folder at any component, and for
// any other failure. The empty folder is the root.
Result<std::optional<platform::ConfinedFolder>> open_lookup_folder(const platform::ConfinedRoot& root,
                                                                   std::string_view folder);

// The entry `name` of that folder: none when it does not exist;
// "UPDATE_PATH" for a link (of any kind) or any other failure.
Result<std::optional<Metadata>> folder_metadata(const platform::ConfinedFolder& folder, std::string_view name);

}  // namespace marlin::updater
