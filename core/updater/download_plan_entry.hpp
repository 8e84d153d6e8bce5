// One planned file of an update job as the download task receives it, with
// the low-spec choice already applied by the job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/manifest_records.hpp"

namespace marlin::updater {

struct PlanEntry {
    // Relative to the game folder, "/"-separated, exactly as the manifest
    // gives it.
    std::string path;
    // The file as installed.
    std::uint64_t size = 0;
    // 64 lower-case hexadecimal characters.
    std::string sha256;
    // The compressed object the storage host serves instead of the file.
    std::optional<models::Stored> zstd;

    // What travels over the network: the compressed object when there is
    // one, else the file itself.
    std::string_view object_digest() const noexcept { return zstd ? std::string_view(zstd->sha256) : sha256; }
    std::uint64_t object_size() const noexcept { return zstd ? zstd->size : size; }

    friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

}  // namespace marlin::updater
