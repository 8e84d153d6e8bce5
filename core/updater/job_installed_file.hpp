// What a download task hands back for one installed file.
#pragma once

#include <string>

#include "core/models/cache_records.hpp"

namespace marlin::updater {

struct InstalledFile {
    std::string path;
    models::Cached cached;
};

}  // namespace marlin::updater
