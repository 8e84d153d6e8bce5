// What the launcher and the game client it starts agree on for the
// protected start: where the handshake socket lives, the switch that hands
// its token over, and the two bytes of the exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marlin::guard {

// The private folder, inside the user's runtime folder, that holds the
// handshake sockets.
inline constexpr std::string_view kSocketFolder = "l2marlin-guard";
// A socket's name: this prefix and the start's token.
inline constexpr std::string_view kSocketPrefix = "L2MarlinGuard-";
// The client's command-line switch; the token follows it.
inline constexpr std::string_view kGuardSwitch = "-marlin-guard=";

// 32 random bytes, as 64 lower-case hexadecimal digits.
inline constexpr std::size_t kTokenBytes = 32;
inline constexpr std::size_t kTokenLength = 2 * kTokenBytes;

// Launcher to client: no payload follows.
inline constexpr std::uint8_t kModeNoPayload = 1;
// Client to launcher: the only answer that completes the handshake. It
// differs from the mode byte, so a peer that echoes what it reads fails.
inline constexpr std::uint8_t kAcknowledgement = 0x4d;

}  // namespace marlin::guard
