// The two scripts installed at the start of the window's top document, and
// only there: the page side of the command bridge (its API is described at
// its top) and its relay in a script world of its own.
//
// The message handlers live in that world only. A page's scripts, and
// every script of a child frame, run in the page's world, where no handler
// exists; so every message the core gets was posted by the relay of the
// window's top document, on behalf of that document's bridge.
#pragma once

#include <string_view>

namespace marlin::framework {

// The isolated script world of the relay and of the message handlers.
inline constexpr std::string_view kBridgeWorld = "marlin-bridge";
// The handler of command calls (with a reply) in that world.
inline constexpr std::string_view kBridgeHandler = "marlin";
// The handler that is told of a link the player followed to another origin
// in the top document (with a reply, which carries nothing).
inline constexpr std::string_view kLinkHandler = "marlin-link";
// The pages the two scripts enter.
inline constexpr std::string_view kBridgePages = "marlin://localhost/*";

// In the page's world: window.__MARLIN__.
std::string_view bridge_script() noexcept;
// In kBridgeWorld: carries the page's calls (events of the top document)
// to the handler and the answers back; and hands
// the player's clicks on links to other origins to kLinkHandler instead of
// letting the view follow them.
std::string_view bridge_relay_script() noexcept;

// The body of the function that hands one event to the page; its arguments
// "event" and "payload" (the serialised JSON payload) are passed as data.
inline constexpr std::string_view kDeliverEventBody = "window.__MARLIN_DELIVER__?.(event, payload);";

}  // namespace marlin::framework
