// The folder dialogs of the two editions: their titles, and showing one
// from a task.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/models/language.hpp"
#include "core/platform/folder_picker.hpp"

namespace marlin::game {

// The K740 dialog's title in the launcher's language, as the settings
// group that opens it reads.
std::string_view test_client_folder_title(models::Language language) noexcept;

// The K208 dialog's title in the language of "launcher.json".
std::string_view game_folder_title(models::Language language) noexcept;

// A folder dialog with `title`, its buttons in `language`, opening in
// `start` (none: the home folder).
platform::FolderRequest folder_request(std::string_view title, models::Language language,
                                       std::optional<std::filesystem::path> start);

// Shows `picker` with `request` on the runtime's blocking pool and waits for
// the user: the chosen folder, or none when the dialog was cancelled.
// "GAME_FOLDER_UNSAFE" when the dialog's task ended without a result (it
// threw, or never ran). Holds no lock meanwhile; not for the window's own
// thread, which the dialog needs.
Result<std::optional<std::filesystem::path>> pick_folder_blocking(platform::FolderPicker& picker,
                                                                  platform::FolderRequest request);

}  // namespace marlin::game
