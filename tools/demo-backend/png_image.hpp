// A small PNG writer for the demo's news images: 8-bit RGB, the image data
// in stored (uncompressed) deflate blocks, so it needs no codec library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlin::demo {

// `rgb` holds width * height pixels of three bytes, row by row.
std::string png_image(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

}  // namespace marlin::demo
