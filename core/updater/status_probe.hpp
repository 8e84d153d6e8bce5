// What the main button offers before any job has run: a look at the game
// folder for the edition's required client files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"

namespace marlin::updater {

inline constexpr std::string_view kClientActionDownload = "download";
inline constexpr std::string_view kClientActionVerify = "verify";

// Blocking. "download" without a folder (the disk is not touched) or when
// none of `required_files` exists as a regular file; "verify" as soon as one
// does, in list order. Opening the folder (open_root) and each look-up
// (safe_metadata, links refused) pass their failure on.
Result<std::string> probe_client_action_blocking(const std::optional<std::string>& folder,
                                                 std::span<const std::string_view> required_files);

}  // namespace marlin::updater
