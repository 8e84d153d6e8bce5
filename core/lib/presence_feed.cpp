/*
 * Publishes the player's presence once a second from two sources, the earliest start among the
 * launches and the K208 updater's status. The loop repeats single passes until `stop` is
 * cancelled, and an exception costs only the pass it came from.
 */
#include "core/lib/presence_feed.hpp"

#include <chrono>

#include "core/game/game_manager.hpp"
#include "core/game/launches/presence_start.hpp"
#include "core/lib/log_domain.hpp"
#include "core/platform/log.hpp"
#include "core/presence/presence.hpp"
#include "core/runtime/sleep.hpp"
#include "core/updater/updater.hpp"

namespace marlin::lib {

FeedPass presence_feed_pass(const ServiceRegistry& services) {
    auto game = services.get<game::GameManager>();
    auto k208 = services.get<updater::Updater>();
    auto presence = services.get<presence::Presence>();
    if (!game || !k208 || !presence) return FeedPass::skipped;

    const launches::PresenceStart start = launches::earliest_presence_start(game->config_lock, game->processes());
    // Busy is not taken for "no game": the pass ends and the presence stays as last set.
    if (start.kind == launches::PresenceStart::Kind::busy) return FeedPass::skipped;
    const bool running = start.kind == launches::PresenceStart::Kind::started;
    const presence::PresenceState wanted =
        presence::derive_state(running, start.unix_seconds, k208->status.status_snapshot());
    return presence->set_state(wanted) ? FeedPass::published : FeedPass::unchanged;
}

void presence_feed_loop(const ServiceRegistry& services, const runtime::CancelToken& stop,
                        const runtime::MonotonicClock& clock) {
    while (!stop.is_cancelled()) {
        try {
            (void)presence_feed_pass(services);
        } catch (...) {
            platform::log::caught(kLogDomain, "a presence feed pass failed");
        }
        // Cancelling during the pause ends the loop at once, without another pass.
        if (runtime::sleep_for(std::chrono::seconds(1), clock, stop) == runtime::SleepResult::cancelled) return;
    }
}

}  // namespace marlin::lib
