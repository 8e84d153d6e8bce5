/*
 * Joins folder, digest, path hash and tag into one relative staging path.
 */
#include "core/updater/download_staging.hpp"

#include "core/crypto/sha256.hpp"
#include "core/updater/path_rule.hpp"

namespace marlin::updater {

std::string staging_file_name(const PlanEntry& item, std::string_view digest, std::string_view tag) {
    std::string name(staging_folder_name);
    name += '/';
    name += digest;
    name += '-';
    // Hashing flattens the path, whose slashes would otherwise name subfolders.
    name += crypto::sha256_hex(item.path);
    name += '.';
    name += tag;
    return name;
}

}  // namespace marlin::updater
