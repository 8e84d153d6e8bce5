// The largest frame an AV1 stream may code, from its sequence header: the
// decoder draws each frame at its coded size, whatever size the container
// around the stream announces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace marlin::portal {

struct Av1FrameSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Over OBUs in the low-overhead form (each with its size field, or running
// to the end): the largest sides of every sequence header among them.
// Nothing when none is there, or when an OBU or a sequence header is cut
// short or malformed.
std::optional<Av1FrameSize> read_av1_max_frame_size(std::string_view obus) noexcept;

}  // namespace marlin::portal
