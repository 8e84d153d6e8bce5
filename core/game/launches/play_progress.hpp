// The phases a launch reports while it runs, as one event with a phase
// text for payload.
#pragma once

#include <string_view>

#include "core/game/launches/launch_registry.hpp"

namespace marlin::launches {

inline constexpr std::string_view kPlayProgressEvent = "test_play_progress";

// After a successful begin, when the client is about to be started, and
// after the attempt has settled.
inline constexpr std::string_view kPhasePreparing = "preparing";
inline constexpr std::string_view kPhaseLaunching = "launching";
inline constexpr std::string_view kPhaseSettled = "settled";
// Not a launch's own: the edition's last running client has ended (see
// client_end_watch.hpp).
inline constexpr std::string_view kPhaseEnded = "ended";

// Where the phases go (the application's listeners). Emitting never blocks
// and never fails as far as the launch is concerned: an implementation
// posts the event and drops it when it cannot be delivered.
class PlayProgress {
public:
    virtual ~PlayProgress() = default;
    virtual void emit_play_progress(std::string_view phase) noexcept = 0;
};

// The key's record turns "launching", then the phase "launching" is
// emitted (outside the registry's lock).
void mark_launching(LaunchRegistry& registry, std::string_view key, PlayProgress& progress);

}  // namespace marlin::launches
