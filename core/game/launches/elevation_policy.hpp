// Whether the client may be started at all. Where the original platform
// asks the player to approve an elevated start, this build never elevates
// (a downloaded client must not run with more rights than the player's),
// so the only way a start is declined is a policy that says so.
#pragma once

#include <filesystem>

namespace marlin::launches {

class ElevationPolicy {
public:
    virtual ~ElevationPolicy() = default;
    // False when the start was declined ("GAME_UAC_CANCELLED").
    virtual bool approve(const std::filesystem::path& executable) = 0;
};

// Approves every start, with the player's own rights.
ElevationPolicy& no_elevation() noexcept;

}  // namespace marlin::launches
