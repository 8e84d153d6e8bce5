// One launch attempt in its edition's registry: the cool-down check, the
// phase "preparing", the launch flow, then, no earlier than 2 s after the
// attempt began, the settle and the phase "settled". The wait is a timer:
// no thread is held for it.
#pragma once

#include <functional>
#include <string>

#include "core/game/launches/launch_outcome.hpp"
#include "core/game/launches/launch_registry.hpp"
#include "core/game/launches/launch_services.hpp"
#include "core/game/launches/play_progress.hpp"
#include "core/models/error_record.hpp"
#include "core/runtime/cancel_token.hpp"

namespace marlin::launches {

// The flow's result: what the started client's launch tells the caller to
// do, or its error.
using LaunchFlow = std::function<Result<LaunchOutcome>()>;
using LaunchAnswer = std::function<void(Result<LaunchOutcome>)>;

// "GAME_LAUNCH_COOLDOWN" is answered at once, with no event and nothing
// else done. Otherwise the flow runs on the caller's thread and `answer`
// gets its result after the settle, on the task pool. When `cancel` has
// fired by the end of the flow (the command's task was dropped), nothing is
// answered: the attempt is released (its record turns "idle") and
// everything the flow held is given back. `progress` must outlive the
// answer.
void run_attempt(LaunchRegistry& registry, const std::string& key, PlayProgress& progress, const LaunchFlow& flow,
                 const LaunchServices& services, LaunchAnswer answer,
                 const runtime::CancelToken& cancel = runtime::CancelToken::none());

}  // namespace marlin::launches
