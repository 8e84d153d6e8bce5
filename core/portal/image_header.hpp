// The pixel size an image's header announces, read the way the web view's
// decoders read it. The web view picks its decoder by the bytes' signature,
// not by the content type the server named, so every format it decodes is
// read here, not only the accepted types: a small file can announce a
// picture whose pixels take hundreds of MiB once drawn.
#pragma once

#include <cstdint>
#include <string_view>

namespace marlin::portal {

struct ImageHeader {
    enum class Kind {
        // No signature the web view decodes: nothing of it is ever drawn.
        not_an_image,
        // A known signature with the size read from its header.
        sized,
        // A known signature whose header is cut short or malformed, so its
        // size cannot be bounded.
        unreadable,
    };
    Kind kind = Kind::not_an_image;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// PNG (its first chunk), JPEG (the first frame header before the scan),
// GIF (the logical screen and every frame, its blocks walked as the web
// view's decoder walks them; unreadable without a frame), WebP (VP8, VP8L,
// VP8X), AVIF (every item's spatial extent, every track's size and the
// largest frame their AV1 streams may code; unreadable where a stream has
// no configuration), BMP and ICO/CUR (every entry, PNG or bitmap). Where a
// file carries several sizes the largest of each side is given.
ImageHeader read_image_header(std::string_view bytes) noexcept;

}  // namespace marlin::portal
