// The game client files a launch needs, by edition layout, and the check
// that a game folder holds them.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/models/error_record.hpp"

namespace marlin::launches {

// Relative to the game folder, in the order they are checked: 11 paths
// under "system/" with the system layout, 8 under "system_en/" without it.
std::span<const std::string_view> required_client_files(bool system_layout) noexcept;

// What a launch starts, from a folder that passed the check.
struct ClientFiles {
    // The game folder as the system resolves it (links above it resolved).
    std::filesystem::path game_folder;
    // game_folder / "system" (or "system_en") / "l2.exe".
    std::filesystem::path executable;
    // game_folder / "system" (or "system_en"): where the client starts.
    std::filesystem::path working_folder;
    // The layout's required files.
    std::vector<std::string_view> required_files;

    friend bool operator==(const ClientFiles&, const ClientFiles&) = default;
};

// "GAME_FOLDER_INVALID" unless `folder` is an absolute path of a folder that
// is not itself a link, its "system" ("system_en" without the system
// layout) entry is a folder, and every path of `required` is a regular file
// of at least one byte, none of them reached through a link (each is
// looked up inside the opened folder, one component at a time, refusing
// links). The record holds the layout's list.
Result<ClientFiles> validate_client_files(const std::filesystem::path& folder,
                                          std::span<const std::string_view> required, bool system_layout);

// validate_client_files with the layout's own list.
Result<ClientFiles> check_client_files(bool system_layout, const std::filesystem::path& folder);

}  // namespace marlin::launches
