// The application icon: stored in the program as one large RGBA image
// (a Netpbm PAM file of tuple type RGB_ALPHA, compressed with the UI files'
// codec) and brought to the size the system asks for when the context is
// built.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/config/context.hpp"

namespace marlin::config {

// The side asked for, from the system's icon metric: the metric when it is
// positive, else 32.
std::uint32_t icon_side_for_metric(int metric) noexcept;

// Reads a PAM image of depth 4 and maximum value 255; the error text says
// what is wrong.
std::expected<Icon, std::string> decode_pam_icon(std::string_view bytes);

// Area-averaged resampling to `side` × `side` pixels (colours weighted by
// their alpha, so transparent edges do not darken).
Icon resize_icon(const Icon& icon, std::uint32_t side);

}  // namespace marlin::config
