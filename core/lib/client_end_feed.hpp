// The end of the game as the page learns it: once a second, the K740
// edition's running clients; when the last one has ended, the event
// "test_play_progress" with the phase "ended", which clears the card's
// "client running" and the update notice's "close the game first".
#pragma once

#include "core/game/launches/client_end_watch.hpp"
#include "core/game/launches/play_progress.hpp"
#include "core/lib/service_registry.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::lib {

// One pass; the phase is emitted for ClientsSeen::ended. Skipped while the
// test client is not registered.
launches::ClientsSeen client_end_pass(const ServiceRegistry& services, launches::ClientEndWatch& watch,
                                      launches::PlayProgress& progress);

// Passes one second apart, the first at once, until `stop` is cancelled.
void client_end_loop(const ServiceRegistry& services, launches::PlayProgress& progress,
                     const runtime::CancelToken& stop = runtime::CancelToken::none(),
                     const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

}  // namespace marlin::lib
