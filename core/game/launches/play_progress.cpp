/*
 * Stores the launching state before emitting the phase, so a listener that reacts finds the
 * registry already updated.
 */
#include "core/game/launches/play_progress.hpp"

namespace marlin::launches {

void mark_launching(LaunchRegistry& registry, std::string_view key, PlayProgress& progress) {
    registry.set_state(key, kStateLaunching);
    progress.emit_play_progress(kPhaseLaunching);
}

}  // namespace marlin::launches
