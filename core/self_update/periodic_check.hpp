// The background task that looks for a launcher update: a tick every check
// period, the first at once; ticks that went by during a long check are
// skipped, not made up. Each tick runs check_if_due, so a check also
// waits for the minimum gap and for the phase to allow it.
#pragma once

#include "core/runtime/cancel_token.hpp"
#include "core/self_update/self_updater.hpp"

namespace marlin::self_update {

// Runs until `stop` is cancelled (the application's never is).
void periodic_check_loop(SelfUpdater& updater, const runtime::CancelToken& stop = runtime::CancelToken::none());

}  // namespace marlin::self_update
