// The frames of Discord's local IPC: a little-endian opcode and body length,
// then the body, a compact JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"

namespace marlin::presence {

namespace opcode {
inline constexpr std::uint32_t kHandshake = 0;
inline constexpr std::uint32_t kFrame = 1;
inline constexpr std::uint32_t kClose = 2;
inline constexpr std::uint32_t kPing = 3;
inline constexpr std::uint32_t kPong = 4;
}  // namespace opcode

inline constexpr std::size_t kFrameHeaderSize = 8;
// Longer incoming bodies are refused before a byte of them is read.
inline constexpr std::uint32_t kMaxIncomingBody = 65'536;

struct IpcFrame {
    std::uint32_t opcode = 0;
    std::string body;
};

struct FrameHeader {
    std::uint32_t opcode = 0;
    std::uint32_t length = 0;
};

// Header and body in one buffer, so that a frame goes out in one write.
std::string encode_frame(std::uint32_t opcode, std::string_view body);

// `bytes` holds at least kFrameHeaderSize bytes.
FrameHeader decode_frame_header(std::string_view bytes) noexcept;

// Whether a FRAME body's "evt" member is the text `event`, exactly; fails
// when the body is not JSON.
Result<bool> frame_has_event(std::string_view body, std::string_view event);

}  // namespace marlin::presence
