// A file a job installed: its manifest path and its verification-cache entry.
#pragma once

#include <string>

#include "core/models/cache_records.hpp"

namespace marlin::updater {

struct InstalledFile {
    std::string path;
    models::Cached cached;

    friend bool operator==(const InstalledFile&, const InstalledFile&) = default;
};

}  // namespace marlin::updater
