/*
 * Polls the test client's running games and reports their end to the page, each pass standing
 * alone so that one failure does not stop the next.
 */
#include "core/lib/client_end_feed.hpp"

#include <chrono>

#include "core/lib/log_domain.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/sleep.hpp"
#include "core/test_client/test_client.hpp"

namespace marlin::lib {

launches::ClientsSeen client_end_pass(const ServiceRegistry& services, launches::ClientEndWatch& watch,
                                      launches::PlayProgress& progress) {
    auto test = services.get<test_client::TestClient>();
    if (!test) return launches::ClientsSeen::skipped;
    game::GameManager& edition = test->manager;
    const launches::ClientsSeen seen = watch.pass(edition.config_lock, edition.launch_registry, edition.processes());
    if (seen == launches::ClientsSeen::ended) progress.emit_play_progress(launches::kPhaseEnded);
    return seen;
}

void client_end_loop(const ServiceRegistry& services, launches::PlayProgress& progress,
                     const runtime::CancelToken& stop, const runtime::MonotonicClock& clock) {
    // One watch serves all the passes, so what it keeps from one is there for the next.
    launches::ClientEndWatch watch;
    while (!stop.is_cancelled()) {
        // An exception ends only this pass; uncaught, it would end the loop and the page would get
        // no further events.
        try {
            (void)client_end_pass(services, watch, progress);
        } catch (...) {
            platform::log::caught(kLogDomain, "a pass over the running clients failed");
        }
        // Outside the try block, so a failing pass also waits its second instead of spinning.
        if (runtime::sleep_for(std::chrono::seconds(1), clock, stop) == runtime::SleepResult::cancelled) return;
    }
}

}  // namespace marlin::lib
