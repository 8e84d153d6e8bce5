#include "core/game/launches/play_progress.hpp"

namespace marlin::launches {

void mark_launching(LaunchRegistry& registry, std::string_view key, PlayProgress& progress) {
    registry.set_state(key, state_launching);
    progress.emit_play_progress(phase_launching);
}

}  // namespace marlin::launches
