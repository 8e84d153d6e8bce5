/*
 * Serializes a configuration record and hands the bytes to the atomic replacement.
 */
#include "core/settings/config_file_write.hpp"

namespace marlin::settings {

platform::OsResult<void> write_config_file(const std::filesystem::path& target, const game::Config& config,
                                           const platform::ReplaceFaults* faults) {
    // A bare name such as "launcher.json" has an empty parent path and is refused before the
    // record is serialized.
    if (target.parent_path().empty()) return platform::os_fail(platform::ErrorKind::other, "missing parent");
    auto bytes = game::Config::to_file_bytes(config);
    if (!bytes) return platform::os_fail(platform::ErrorKind::other, "text is not valid Unicode");
    return platform::replace_file_atomically(target, *bytes, faults);
}

}  // namespace marlin::settings
