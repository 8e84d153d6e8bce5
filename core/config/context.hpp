// The application context: everything the framework needs from the program,
// built once at start and kept for the life of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.hpp"
#include "core/config/embedded_assets.hpp"
#include "core/config/permissions.hpp"

namespace marlin::config {

struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height pixels, 4 bytes each, rows top down
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;
    std::string build;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string packageName;
};

struct Context {
    AppConfig config;
    EmbeddedAssetTable assets;
    std::optional<Icon> defaultWindowIcon;
    PackageInfo package;
    std::vector<PermissionManifest> manifests;
    Authority authority;
};

}  // namespace marlin::config
