/*
 * Maps the running flag and the update status to one presence kind; phases not named here end as
 * InLauncher.
 */
#include "core/presence/presence_state.hpp"

namespace marlin::presence {

PresenceState derive_state(bool running, std::uint64_t started, const models::UpdateStatus& status) {
    if (running) return {PresenceState::InGame, started};
    if (status.phase == "checking") {
        return {status.verificationState == "active" ? PresenceState::Verifying : PresenceState::InLauncher};
    }
    if (status.phase == "downloading" || status.phase == "installing") {
        // The action decides, not the phase: "installing" with "download" still gives Downloading,
        // and other actions give Updating.
        return {status.clientAction == "download" ? PresenceState::Downloading : PresenceState::Updating};
    }
    return {PresenceState::InLauncher};
}

}  // namespace marlin::presence
