// The web view reaches no network. The page talks to the core through the
// bridge and loads only our own scheme, yet its engine would still connect
// where a script or a link points it: a fetch or a form to a local service,
// a preconnect hint, the first steps of a link a script clicked in a new
// window (all seen reaching a listener on loopback, the policy's allowed
// origin among them, before any policy of the page or the window refused
// them). The engine's network session is sent through a proxy that no
// listener can ever be: port 0 of loopback, on which the system refuses
// every connection. Our scheme, data: addresses and the bridge never pass
// through that session.
#pragma once

#include <webkit2/webkit2.h>

namespace marlin::framework {

// Before the first view of the context that `manager` belongs to loads.
void lock_out_the_network(WebKitWebsiteDataManager* manager);

}  // namespace marlin::framework
