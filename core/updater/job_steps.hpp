// The single steps of an update job that do not need the job's state: the
// required files, file presence, obsolete paths, the free-space check and
// the staging clean-up.
#pragma once

#include "core/text/ascii.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/error_record.hpp"
#include "core/models/manifest_records.hpp"
#include "core/platform/confined_root.hpp"
#include "core/updater/download_plan_entry.hpp"
#include "core/updater/job_plan.hpp"
#include "core/updater/job_services.hpp"

namespace marlin::updater {

inline constexpr std::uint64_t kFreeSpaceMargin = 1'048'576;
inline constexpr std::size_t kDownloadConcurrency = 4;

// "UPDATE_MANIFEST" unless every required path matches, ignoring ASCII
// case, a planned file of non-zero size. Nothing is required of an empty
// list; an empty plan with required files fails.
Result<void> check_required_files(std::span<const PlannedFile> plan, std::span<const std::string_view> required);

// Every path is a regular file; a look-up error counts as missing.
bool all_files_present(std::span<const std::string_view> paths, const platform::ConfinedRoot& root);
// One path is a regular file; a look-up error is returned.
Result<bool> any_file_present(const platform::ConfinedRoot& root, std::span<const std::string_view> paths);

// The obsolete paths that exist inside the folder, in order; look-up errors
// count as absent.
std::vector<std::string> existing_obsolete(std::span<const std::string> obsolete, const platform::ConfinedRoot& root);

// What the pending files still need on disk: each object minus what its
// partial download (partial_download_name) already holds (a partial file longer than the object
// counts the whole object), the decoded size of compressed objects, and a 1 MiB
// margin; saturating. A look-up error on a partial file is returned.
Result<std::uint64_t> needed_space(const platform::ConfinedRoot& root, std::span<const PlanEntry> pending);

// "UPDATE_SPACE" when fewer than `needed` bytes are available, "UPDATE_WRITE"
// when the query fails.
Result<void> check_free_space(const FreeSpaceProbe& probe, const platform::ConfinedRoot& root, std::uint64_t needed);

// Removes the leftover ".part" and ".raw" files of the staging folder;
// every failure is ignored (a later job tries again).
void clean_staging(const platform::ConfinedRoot& root);

// The first component of `path` equals `folder`, ignoring ASCII case.
bool under_folder(std::string_view path, std::string_view folder) noexcept;

using text::ascii_equal_ignoring_case;

}  // namespace marlin::updater
