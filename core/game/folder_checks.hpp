// The file-system checks behind an edition's folder choice: whether a
// folder may be stored as a game folder, whether two editions' folders are
// independent of each other, and whether a folder already holds the other
// edition's client.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/models/error_record.hpp"

namespace marlin::game {

// The canonical path of `folder` as the system reports it for the opened
// folder (links above it resolved, no trailing "/"), or
// "GAME_FOLDER_UNSAFE": the path must be absolute, exist, be a folder and
// not itself be a link. The path is taken from the open handle, so what is
// returned is the folder that passed the test even when a name on the way
// was changed meanwhile.
Result<std::filesystem::path> validate_folder_safe(const std::filesystem::path& folder);

// True when one path equals the other or lies inside it, compared by whole
// components ("/a" and "/ab" are independent). Purely textual: callers pass
// canonical paths.
bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

// Canonicalises a, then b (each must exist; links are resolved):
// "GAME_FOLDER_UNSAFE" when either cannot be; "CLIENT_FOLDER_OVERLAP" when
// the results overlap (paths_overlap).
Result<void> check_folders_independent(const std::filesystem::path& a, const std::filesystem::path& b);

// The other edition's executable relative to a game folder: "system/l2.exe"
// for the "system_en" layout, "system_en/l2.exe" for the "system" one.
std::string_view other_edition_executable(bool system_layout) noexcept;

// Whether `folder` joined with other_edition_executable exists, as anything
// (a folder of that name too), links followed. A path whose look-up fails
// for any reason counts as absent.
bool holds_other_edition(const std::filesystem::path& folder, bool system_layout);

// Whether the entry itself (a link is not followed) is a link, the
// reparse point of this system; "GAME_FOLDER_INVALID" when it cannot be
// read, a missing path included.
Result<bool> is_reparse_point(const std::filesystem::path& path);

}  // namespace marlin::game
