// The names the update job gives its own files inside the game folder: the
// staging folder at the top, the backups of the player's settings in it, and
// the files a download works in. A later job, also one of a later version,
// finds by these names what an interrupted one left: a partial download to
// resume, a backup to put back, leftovers to remove.
#pragma once

#include <string>
#include <string_view>

#include "core/updater/download_plan_entry.hpp"

namespace marlin::updater {

// The updater's own folder at the top of the game folder.
inline constexpr std::string_view kStagingFolderName = ".marlin-update";

// The backups of the player's settings files, each under its file name.
inline constexpr std::string_view kPlayerConfigFolder = ".marlin-update/player-config";
static_assert(kPlayerConfigFolder.starts_with(kStagingFolderName) &&
              kPlayerConfigFolder[kStagingFolderName.size()] == '/');

// Added to a backup's name for the copy that is moved over the game's file.
inline constexpr std::string_view kRestoreSuffix = ".restore";

// Beside the backups: what the job that took them installs over each
// settings file (no settings file is named so).
inline constexpr std::string_view kSettingsRecord = ".marlin-update/player-config/installs.record";
static_assert(kSettingsRecord.starts_with(kPlayerConfigFolder));

// Added to the name of a backup or of the record while it is written; the
// whole file is then moved to its own name.
inline constexpr std::string_view kWritingSuffix = ".incomplete";

// The object as received, possibly incomplete.
inline constexpr std::string_view kPartTag = "part";
// The expanded file of a compressed object.
inline constexpr std::string_view kRawTag = "raw";

// `name` inside the staging folder: staging_folder_name + "/" + name.
std::string staging_path(std::string_view name);

// The files of one item: ".marlin-update/" + digest + "-" + SHA-256 of the
// item's path text (its bytes exactly, 64 lower-case hexadecimal characters)
// + "." + tag.
//
// A name stays the same across attempts and jobs as long as the manifest
// gives the same digest for the same path, which is what lets a later one
// resume; two paths with the same content never share a staging file.

// The partial download, by the object's digest, tagged part_tag: the name
// the download task resumes from.
std::string partial_download_name(const PlanEntry& item);

// The expanded file of a compressed item, by the file's digest, tagged
// raw_tag.
std::string expanded_file_name(const PlanEntry& item);

// A file name of the staging folder ends in "." + tag.
bool has_tag(std::string_view name, std::string_view tag) noexcept;

}  // namespace marlin::updater
