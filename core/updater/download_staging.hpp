// Names of the staging files a download works in, inside the staging
// folder at the top of the game folder.
#pragma once

#include <string>
#include <string_view>

#include "core/updater/download_plan_entry.hpp"

namespace marlin::updater {

// The object as received, possibly incomplete.
inline constexpr std::string_view part_tag = "part";
// The expanded file of a compressed object.
inline constexpr std::string_view raw_tag = "raw";

// ".marlin-update/" + digest + "-" + SHA-256 of the item's path text (its
// bytes exactly, 64 lower-case hexadecimal characters) + "." + tag.
//
// The name stays the same across attempts and jobs as long as the manifest
// gives the same digest for the same path, which is what lets a later one
// resume; two paths with the same content never share a staging file.
std::string staging_file_name(const PlanEntry& item, std::string_view digest, std::string_view tag);

}  // namespace marlin::updater
