/*
 * Opens a game folder, checks the client's subfolder and each required file through that opened
 * folder, and builds the paths that a launch uses. The first check that fails ends the work, and
 * all failures share one error code, so the caller cannot tell which path was at fault.
 */
#include "core/game/launches/client_files.hpp"

#include "core/updater/confinement.hpp"
#include "core/updater/editions.hpp"

namespace marlin::launches {

namespace {

ErrorRecord invalid() noexcept { return ErrorRecord::of(Code::GAME_FOLDER_INVALID); }

}  // namespace

std::span<const std::string_view> required_client_files(bool system_layout) noexcept {
    if (system_layout) return updater::kSystemRequiredFiles;
    return updater::kSystemEnRequiredFiles;
}

Result<ClientFiles> validate_client_files(const std::filesystem::path& folder,
                                          std::span<const std::string_view> required, bool system_layout) {
    // The opened folder is the only thing resolved from the outside: every
    // later look-up goes through it and refuses links at every component,
    // so each path found lies inside it.
    const auto root = updater::open_root(folder.native());
    if (!root) return std::unexpected(invalid());

    const std::string_view sub = system_layout ? "system" : "system_en";
    // The look-up can fail as a call or succeed with an empty answer; both must be ruled out
    // before the metadata is read.
    const auto sub_meta = updater::safe_metadata(**root, sub);
    if (!sub_meta || !*sub_meta || !(*sub_meta)->is_directory()) return std::unexpected(invalid());

    // An empty `required` leaves only the folder and its subfolder checked. l2.exe gets no check
    // of its own below, so it is covered only when this list names it.
    for (const std::string_view path : required) {
        const auto meta = updater::safe_metadata(**root, path);
        if (!meta || !*meta || !(*meta)->is_regular() || (*meta)->length == 0) return std::unexpected(invalid());
    }

    // Taken from the opened folder rather than from `folder`, so the paths built below belong to
    // the folder that was checked.
    const auto canonical = (*root)->final_path();
    if (!canonical) return std::unexpected(invalid());

    ClientFiles files;
    files.game_folder = *canonical;
    files.working_folder = files.game_folder / sub;
    files.executable = files.working_folder / "l2.exe";
    // The layout's list, not `required`: a caller that checks a shorter list still gets the full
    // one in the record.
    const auto list = required_client_files(system_layout);
    files.required_files.assign(list.begin(), list.end());
    return files;
}

Result<ClientFiles> check_client_files(bool system_layout, const std::filesystem::path& folder) {
    return validate_client_files(folder, required_client_files(system_layout), system_layout);
}

}  // namespace marlin::launches
