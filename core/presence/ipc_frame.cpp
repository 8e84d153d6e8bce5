/*
 * Converts between frames and bytes with shifts instead of memory copies, so the wire order is
 * little-endian on whatever machine runs it, and looks up the event name in a received body.
 */
#include "core/presence/ipc_frame.hpp"

#include "core/json/json.hpp"

namespace marlin::presence {

namespace {

void append_le32(std::string& out, std::uint32_t value) {
    // Lowest byte first: 258 becomes the bytes 2, 1, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xffU));
}

std::uint32_t le32_at(std::string_view bytes, std::size_t offset) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The step through unsigned char matters where char is signed: byte 0xff would otherwise
        // widen to 0xffffffff and overwrite the higher bytes.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

}  // namespace

std::string encode_frame(std::uint32_t opcode, std::string_view body) {
    std::string out;
    out.reserve(kFrameHeaderSize + body.size());
    append_le32(out, opcode);
    append_le32(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
    return out;
}

FrameHeader decode_frame_header(std::string_view bytes) noexcept { return {le32_at(bytes, 0), le32_at(bytes, 4)}; }

Result<bool> frame_has_event(std::string_view body, std::string_view event) {
    const auto value = json::parse_value(body);
    if (!value) return models::fail(Code::SERVICE_UNAVAILABLE);
    const json::Value* evt = value->find("evt");
    // JSON without an event is an answer of false, not a failure; so is an event that is not a
    // text.
    if (evt == nullptr) return false;
    const SecretString* text = evt->get_string();
    return text != nullptr && std::string_view(text->data(), text->size()) == event;
}

}  // namespace marlin::presence
