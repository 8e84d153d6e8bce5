// First-run preparation of a demo folder: keys, the signed game client,
// the signed launcher release and the deployment settings a launcher build
// needs to talk to this backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "demo_layout.hpp"

namespace marlin::demo {

struct InitOptions {
    // The port the launcher will find the API on.
    std::uint16_t port = kDefaultPort;
    // The stand-in game client's program.
    std::filesystem::path stand_in;
    // The installed launcher, which the release's installer starts again;
    // empty: the installer starts nothing.
    std::filesystem::path launcher;
};

struct DeploymentSettings {
    std::string api_base;
    std::string trust_anchors;
    std::string manifest_key;
    std::string self_update_pubkey;
    std::string storage_host_suffix;
};

// Makes what is missing in `folder` and brings the client and the release
// up to date; keys and certificates that exist are kept.
DeploymentSettings init_folder(const DemoFolder& folder, const InitOptions& options);

// NAME=VALUE lines a shell can source, and the same as a CMake cache script.
std::string settings_env(const DeploymentSettings& settings);
std::string settings_cmake(const DeploymentSettings& settings);

}  // namespace marlin::demo
