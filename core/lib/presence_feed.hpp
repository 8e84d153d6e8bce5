// The presence feed: once a second, the K208 edition's running clients and
// update status turned into the wanted Discord presence.
#pragma once

#include "core/lib/service_registry.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::lib {

enum class FeedPass {
    skipped,    // the configuration lock was busy: nothing read or published
    unchanged,  // the state was the one published already
    published,
};

// One pass. The game manager, the K208 updater and the presence must be
// registered.
FeedPass presence_feed_pass(const ServiceRegistry& services);

// Passes one second apart (plus the pass's own time), the first at once,
// until `stop` is cancelled.
void presence_feed_loop(const ServiceRegistry& services,
                        const runtime::CancelToken& stop = runtime::CancelToken::none(),
                        const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

}  // namespace marlin::lib
