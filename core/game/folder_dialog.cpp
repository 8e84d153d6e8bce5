/*
 * Supplies the dialog texts and runs a folder picker from a task. The caller builds a request with
 * folder_request, usually from one of the titles, and hands it to pick_folder_blocking, which
 * waits for the answer.
 */
#include "core/game/folder_dialog.hpp"

#include <string>

#include "core/game/log_domain.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"

namespace marlin::game {

std::string_view game_folder_title(models::Language language) noexcept {
    // Every language other than en gets the Spanish text, here and in the functions below.
    if (language == models::Language::en) return "Select the folder to download or repair L2 (it can be empty)";
    return "Selecciona la carpeta para descargar o reparar L2 (puede estar vacía)";
}

std::string_view test_client_folder_title(models::Language language) noexcept {
    if (language == models::Language::en) return "Marlin Interlude folder";
    return "Carpeta de Marlin Interlude";
}

platform::FolderRequest folder_request(std::string_view title, models::Language language,
                                       std::optional<std::filesystem::path> start) {
    const bool en = language == models::Language::en;
    return {std::string(title), std::move(start), en ? "Select" : "Seleccionar", en ? "Cancel" : "Cancelar"};
}

Result<std::optional<std::filesystem::path>> pick_folder_blocking(platform::FolderPicker& picker,
                                                                  platform::FolderRequest request) {
    try {
        // picker is captured by reference, so this function must not return before the task has
        // ended; join_result waits for it. The request is moved in and belongs to the task.
        auto dialog =
            runtime::spawn_blocking([&picker, request = std::move(request)] { return picker.pick_folder(request); });
        auto outcome = dialog.join_result();
        // Two levels are told apart: no outcome is a failure, while an outcome holding an empty
        // optional is a cancelled dialog and is returned as success.
        if (!outcome) return models::fail(Code::GAME_FOLDER_UNSAFE);
        return std::move(*outcome);
    } catch (...) {
        platform::log::caught(kLogDomain, "pick_folder_blocking");
        return models::fail(Code::GAME_FOLDER_UNSAFE);
    }
}

}  // namespace marlin::game
