// The player's own settings files, which the client edits and the manifest
// also ships: saved before a job installs anything and put back after it,
// so that an update never resets the player's options.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/job_plan.hpp"
#include "core/updater/staging_names.hpp"

namespace marlin::updater {

inline constexpr std::array<std::string_view, 3> kPlayerConfigFiles{"system/Option.ini", "system/WindowsInfo.ini",
                                                                    "system/chatfilter.ini"};

// The copies of one job, kept until the restore.
struct PlayerConfigBackup {
    GameRoot root;
};

// Backups that an earlier job left behind: it ended (a crash, a kill, a
// power cut, a restore that failed) after it took them and before it put
// them back. Each goes back over a file that holds what that job's record
// says it installed there, or where the file is gone; a file the player
// changed since is the player's and is kept, and the backup goes, so that no
// later job writes it back over settings the player made after it. A backup
// without a readable record (one left by an older build) is never dropped:
// it goes back unless the file holds its bytes already. Only one that could
// not be written back (or whose game file cannot be read) stays. Leftovers
// of interrupted writes go. Never fails.
void restore_earlier_backups(const platform::ConfinedRoot& root) noexcept;

// Writes the record of what `plan` installs over each settings file, then
// copies each settings file that exists to the backup folder, under its
// file name; each file, the record included, is written whole under a
// staging name and moved into place, so that none is ever seen cut. A
// backup already there is kept as it is: it is one that
// restore_earlier_backups could not put back, from before anything
// overwrote the game's copy, and the record keeps what was installed over
// it before. Look-up errors and folder creation fail with their errors, a
// failed write with "UPDATE_WRITE".
Result<PlayerConfigBackup> backup_player_config(GameRoot root, std::span<const PlannedFile> plan);

// Puts each backup back in place of the game's file (unless equal), through
// a staging copy beside the backup that is moved over it, and removes the
// backup, and the record with the last one. Never fails: a backup that
// could not be put back stays for the next job.
void restore_player_config(const PlayerConfigBackup& backup) noexcept;

}  // namespace marlin::updater
