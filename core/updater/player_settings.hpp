// The player's own settings files, which the client edits and the manifest
// also ships: saved before a job installs anything and put back after it,
// so that an update never resets the player's options.
#pragma once

#include <array>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/updater/confinement.hpp"

namespace marlin::updater {

inline constexpr std::array<std::string_view, 3> player_config_files{
    "system/Option.ini", "system/WindowsInfo.ini", "system/chatfilter.ini"};

inline constexpr std::string_view player_config_folder = ".marlin-update/player-config";

// The copies of one job, kept until the restore.
struct PlayerConfigBackup {
    GameRoot root;
};

// Copies each settings file that exists to the backup folder, under its
// file name. A backup already there is kept as it is: it is what an earlier
// interrupted job saved, from before anything overwrote the game's copy.
// Look-up errors and folder creation fail with their errors, a failed copy
// with "UPDATE_WRITE".
Result<PlayerConfigBackup> backup_player_config(GameRoot root);

// Puts each backup back in place of the game's file (unless equal), through
// a staging copy beside the backup that is moved over it, and removes the
// backup. Never fails: a backup that could not be put back stays for the
// next job's restore.
void restore_player_config(const PlayerConfigBackup& backup) noexcept;

}  // namespace marlin::updater
