/*
 * Walks the required files in order and answers from the first one found, so a look-up error after
 * that file goes unnoticed.
 */
#include "core/updater/status_probe.hpp"

#include "core/updater/confinement.hpp"

namespace marlin::updater {

Result<std::string> probe_client_action_blocking(const std::optional<std::string>& folder,
                                                 std::span<const std::string_view> required_files) {
    if (!folder) return std::string(kClientActionDownload);
    const auto root = open_root(*folder);
    if (!root) return std::unexpected(root.error());
    for (const std::string_view path : required_files) {
        const auto meta = safe_metadata(**root, path);
        if (!meta) return std::unexpected(meta.error());
        // The outer result is the look-up's failure, the inner one is empty for a missing file; a
        // folder of that name does not count.
        if (*meta && (*meta)->is_regular()) return std::string(kClientActionVerify);
    }
    return std::string(kClientActionDownload);
}

}  // namespace marlin::updater
