/*
 * Builds the updater's working paths from an item's digest, a hash of its path and a tag, and
 * recognises such names again by their ending.
 */
#include "core/updater/staging_names.hpp"

#include "core/crypto/sha256.hpp"

namespace marlin::updater {

std::string staging_path(std::string_view name) {
    std::string path(kStagingFolderName);
    path += '/';
    path += name;
    return path;
}

namespace {

std::string staging_file_name(const PlanEntry& item, std::string_view digest, std::string_view tag) {
    std::string name = staging_path(digest);
    name += '-';
    name += crypto::sha256_hex(item.path);
    name += '.';
    name += tag;
    return name;
}

}  // namespace

std::string partial_download_name(const PlanEntry& item) {
    return staging_file_name(item, item.object_digest(), kPartTag);
}

std::string expanded_file_name(const PlanEntry& item) { return staging_file_name(item, item.sha256, kRawTag); }

// With the tag "part", "x.part" matches, while "xpart" lacks the dot and "part" is too short. The
// size test comes first and keeps the index in range.
bool has_tag(std::string_view name, std::string_view tag) noexcept {
    return name.size() > tag.size() && name.ends_with(tag) && name[name.size() - tag.size() - 1] == '.';
}

}  // namespace marlin::updater
