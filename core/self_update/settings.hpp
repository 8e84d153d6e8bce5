// What the launcher's self-update is configured with: the built-in
// configuration fills it at start-up; tests pass their own.
#pragma once

#include <chrono>
#include <string>

namespace marlin::self_update {

struct SelfUpdateSettings {
    // The running launcher's version, a semantic version.
    std::string current_version;
    // The release document's path under the API base address.
    std::string release_path = "self-update";
    // The minisign public key that signs installers: the Base64 text of a
    // whole minisign public-key file (one line of 152 characters).
    std::string public_key;
    // A signature's trusted comment must name the version it was made for.
    bool require_signed_version = true;
    // How the installer is asked to run; "passive" is the only mode.
    std::string install_mode = "passive";

    // Limit of the whole installer download.
    std::chrono::milliseconds download_timeout{120'000};
    // Least time between two download progress events.
    std::chrono::milliseconds progress_interval{100};
    // Period of the background check.
    std::chrono::milliseconds check_period{300'000};
    // Least time between two checks started by the background task or by
    // the window gaining focus.
    std::chrono::seconds min_check_gap{60};
};

}  // namespace marlin::self_update
