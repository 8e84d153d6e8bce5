/*
 * Answers an update job's questions about its plan and the game folder: what is required, present,
 * obsolete, still to be stored or left over. No state is kept between calls. Look-ups go through
 * safe_metadata, whose result has two layers: an error, or an optional that is empty when nothing
 * is there. The functions differ in whether an error is returned or counts as absence. The sum
 * from needed_space, margin included, is the kind of figure check_free_space compares.
 */
#include "core/updater/job_steps.hpp"

#include "core/crypto/sha256.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/saturating.hpp"
#include "core/updater/staging_names.hpp"

namespace marlin::updater {

// Without a slash, find gives npos and the whole path is compared: "Data" and "data/a.bin" are
// under "data", "database/a.bin" is not.
bool under_folder(std::string_view path, std::string_view folder) noexcept {
    return ascii_equal_ignoring_case(path.substr(0, path.find('/')), folder);
}

Result<void> check_required_files(std::span<const PlannedFile> plan, std::span<const std::string_view> required) {
    if (required.empty()) return {};
    if (plan.empty()) return models::fail(Code::UPDATE_MANIFEST);
    for (const auto path : required) {
        bool found = false;
        for (const auto& item : plan) {
            // An empty match does not end the search, so a later entry can still satisfy the path.
            // The size is the low-spec form's when that is planned.
            if (item.size() != 0 && ascii_equal_ignoring_case(item.path(), path)) {
                found = true;
                break;
            }
        }
        if (!found) return models::fail(Code::UPDATE_MANIFEST);
    }
    return {};
}

bool all_files_present(std::span<const std::string_view> paths, const platform::ConfinedRoot& root) {
    for (const auto path : paths) {
        const auto meta = safe_metadata(root, path);
        if (!meta || !*meta || !(*meta)->is_regular()) return false;
    }
    return true;
}

Result<bool> any_file_present(const platform::ConfinedRoot& root, std::span<const std::string_view> paths) {
    for (const auto path : paths) {
        const auto meta = safe_metadata(root, path);
        if (!meta) return std::unexpected(meta.error());
        // A folder of that name is passed over, while an error above ends the search even if a
        // later path exists.
        if (*meta && (*meta)->is_regular()) return true;
    }
    return false;
}

std::vector<std::string> existing_obsolete(std::span<const std::string> obsolete, const platform::ConfinedRoot& root) {
    std::vector<std::string> existing;
    for (const auto& path : obsolete) {
        const auto meta = safe_metadata(root, path);
        // Presence alone counts here, so a folder is listed too.
        if (meta && *meta) existing.push_back(path);
    }
    return existing;
}

Result<std::uint64_t> needed_space(const platform::ConfinedRoot& root, std::span<const PlanEntry> pending) {
    std::uint64_t needed = 0;
    for (const auto& item : pending) {
        const auto meta = safe_metadata(root, partial_download_name(item));
        if (!meta) return std::unexpected(meta.error());
        const std::uint64_t object = item.object_size();
        const std::uint64_t partial = *meta ? (*meta)->length : 0;
        // A partial file longer than its object is thrown away and the
        // object fetched again from the start.
        needed = saturating_add(needed, partial > object ? object : object - partial);
        // The decoded file needs room besides its object: an object of 100 bytes with 30 already
        // held and a decoded size of 250 adds 70 + 250 = 320.
        if (item.zstd) needed = saturating_add(needed, item.size);
    }
    return saturating_add(needed, kFreeSpaceMargin);
}

Result<void> check_free_space(const FreeSpaceProbe& probe, const platform::ConfinedRoot& root, std::uint64_t needed) {
    // An empty probe falls back to asking the root itself.
    const auto available = probe ? probe(root) : root_free_space(root);
    if (!available) return std::unexpected(write_error());
    if (*available < needed) return models::fail(Code::UPDATE_SPACE);
    return {};
}

void clean_staging(const platform::ConfinedRoot& root) {
    const auto names = root.list_folder(kStagingFolderName);
    if (!names) return;
    for (const auto& name : *names) {
        // Names with neither tag are left in place.
        if (!has_tag(name, kPartTag) && !has_tag(name, kRawTag)) continue;
        (void)root.remove_file(staging_path(name));
    }
}

}  // namespace marlin::updater
