/*
 * Answers questions about game folders from the file system, reporting failed look-ups as error
 * codes, or as absence in holds_other_edition. Overlap is decided in two stages:
 * check_folders_independent resolves both paths, then paths_overlap compares them component by
 * component without touching the disk.
 */
#include "core/game/folder_checks.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/game/log_domain.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/platform/log.hpp"
#include "core/updater/confinement.hpp"

namespace marlin::game {

namespace {

// The named components; the empty one that a trailing "/" leaves is dropped.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    // "/games/l2/" iterates as "/", "games", "l2" and an empty part. Kept, that last part would be
    // compared with "system" in "/games/l2/system" and the overlap would be missed.
    for (const auto& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

Result<std::filesystem::path> validate_folder_safe(const std::filesystem::path& folder) {
    try {
        const auto root = updater::open_root(folder.native());
        if (!root) return models::fail(Code::GAME_FOLDER_UNSAFE);
        auto canonical = (*root)->final_path();
        if (!canonical) return models::fail(Code::GAME_FOLDER_UNSAFE);
        return std::filesystem::path(std::move(*canonical));
    } catch (...) {
        platform::log::caught(kLogDomain, "validate_folder_safe");
        return models::fail(Code::GAME_FOLDER_UNSAFE);
    }
}

bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto left = components(a);
    const auto right = components(b);
    const auto common = std::min(left.size(), right.size());
    // Only the shared length is compared. "/games/l2" and "/games/l2/system" agree on all three
    // common components, so they overlap; "/games/l2" and "/games/l2b" differ at the third. A path
    // without components overlaps everything.
    return std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(common), right.begin());
}

Result<void> check_folders_independent(const std::filesystem::path& a, const std::filesystem::path& b) {
    try {
        std::error_code error;
        const auto canonical_a = std::filesystem::canonical(a, error);
        if (error) return models::fail(Code::GAME_FOLDER_UNSAFE);
        const auto canonical_b = std::filesystem::canonical(b, error);
        if (error) return models::fail(Code::GAME_FOLDER_UNSAFE);
        // Needs both canonical forms: a folder reached through a link would otherwise look
        // independent of its target.
        if (paths_overlap(canonical_a, canonical_b)) return models::fail(Code::CLIENT_FOLDER_OVERLAP);
        return {};
    } catch (...) {
        platform::log::caught(kLogDomain, "check_folders_independent");
        return models::fail(Code::GAME_FOLDER_UNSAFE);
    }
}

std::string_view other_edition_executable(bool system_layout) noexcept {
    return system_layout ? "system_en/l2.exe" : "system/l2.exe";
}

bool holds_other_edition(const std::filesystem::path& folder, bool system_layout) {
    const auto target = folder / other_edition_executable(system_layout);
    return platform::stat_path(target.native(), platform::LastLink::follow).has_value();
}

Result<bool> is_reparse_point(const std::filesystem::path& path) {
    // The look-up must describe the link itself; following it would report the target's kind
    // instead.
    const auto stat = platform::stat_path(path.native(), platform::LastLink::describe);
    if (!stat) return models::fail(Code::GAME_FOLDER_INVALID);
    return stat->kind == platform::EntryKind::symlink;
}

}  // namespace marlin::game
