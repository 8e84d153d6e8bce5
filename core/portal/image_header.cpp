#include "core/portal/image_header.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "core/portal/av1_sequence_header.hpp"

namespace marlin::portal {

namespace {

using Kind = ImageHeader::Kind;

constexpr ImageHeader kUnreadable{Kind::unreadable, 0, 0};

ImageHeader sized(std::uint64_t width, std::uint64_t height) noexcept { return {Kind::sized, width, height}; }

// Reads of fixed-width fields. Each caller checks has() first.
bool has(std::string_view bytes, std::size_t offset, std::size_t count) noexcept {
    return offset <= bytes.size() && count <= bytes.size() - offset;
}
std::uint32_t u8(std::string_view b, std::size_t i) noexcept { return static_cast<unsigned char>(b[i]); }
std::uint32_t le16(std::string_view b, std::size_t i) noexcept { return u8(b, i) | u8(b, i + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t i) noexcept { return le16(b, i) | u8(b, i + 2) << 16; }
std::uint32_t le32(std::string_view b, std::size_t i) noexcept { return le24(b, i) | u8(b, i + 3) << 24; }
std::uint32_t be16(std::string_view b, std::size_t i) noexcept { return u8(b, i) << 8 | u8(b, i + 1); }
std::uint32_t be32(std::string_view b, std::size_t i) noexcept { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint64_t be64(std::string_view b, std::size_t i) noexcept {
    return static_cast<std::uint64_t>(be32(b, i)) << 32 | be32(b, i + 4);
}
// A signed 32-bit side as bitmaps store it (a negative height is a
// top-down picture of the same size).
std::uint64_t le32_magnitude(std::string_view b, std::size_t i) noexcept {
    const auto value = static_cast<std::int32_t>(le32(b, i));
    return value < 0 ? 0 - static_cast<std::int64_t>(value) : static_cast<std::uint64_t>(value);
}

bool at(std::string_view bytes, std::size_t offset, std::string_view text) noexcept {
    return has(bytes, offset, text.size()) && bytes.substr(offset, text.size()) == text;
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// The decoder refuses a file whose first chunk is not a 13-byte header.
ImageHeader read_png(std::string_view b) noexcept {
    if (!has(b, 8, 16) || be32(b, 8) != 13 || !at(b, 12, "IHDR")) return kUnreadable;
    return sized(be32(b, 16), be32(b, 20));
}

bool is_jpeg_frame_header(std::uint32_t marker) noexcept {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Markers in order, as the decoder walks them: bytes between segments that
// are not a marker are skipped, fill bytes before a marker too; the first
// frame header gives the size, and a scan or the end before one leaves the
// picture without a size.
ImageHeader read_jpeg(std::string_view b) noexcept {
    std::size_t i = 2;
    while (true) {
        while (i < b.size() && u8(b, i) != 0xff) ++i;
        while (i < b.size() && u8(b, i) == 0xff) ++i;
        if (i >= b.size()) return kUnreadable;
        const std::uint32_t marker = u8(b, i++);
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) return kUnreadable;
        if (!has(b, i, 2) || be16(b, i) < 2) return kUnreadable;
        if (is_jpeg_frame_header(marker)) {
            if (!has(b, i, 7)) return kUnreadable;
            return sized(be16(b, i + 5), be16(b, i + 3));
        }
        i += be16(b, i);
    }
}

std::size_t gif_colour_table_bytes(std::uint32_t flags) noexcept {
    return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0;
}

// Data sub-blocks up to their empty terminator; false when cut short.
bool skip_gif_sub_blocks(std::string_view b, std::size_t& i) noexcept {
    while (i < b.size()) {
        const std::size_t length = u8(b, i++);
        if (length == 0) return true;
        i += length;
    }
    return false;
}

// The decoder takes a control extension's fields, and a looping
// extension's sub-block, whole even where the length byte announces fewer
// bytes, and goes on after what it took: a short length byte there can
// hide from a plain walk the blocks the decoder then reads.
constexpr std::size_t kGifControlBytes = 4;
constexpr std::size_t kGifLoopBytes = 3;
constexpr std::size_t kGifApplicationIdBytes = 11;
constexpr std::array<std::string_view, 2> kGifLoopIds = {"NETSCAPE2.0", "ANIMEXTS1.0"};

enum class GifStep {
    read,
    cut_short,
    // A length byte the decoder may read either way: where it goes on
    // cannot be told.
    unsure,
};

GifStep gif_step(bool ended) noexcept { return ended ? GifStep::read : GifStep::cut_short; }

// After the identifier of a looping extension. Only the first sub-block is
// known to be taken as at least three bytes; an empty one there, or a
// short one later, may be read as a plain walk reads it or not.
GifStep skip_gif_loop_blocks(std::string_view b, std::size_t& i) noexcept {
    for (bool first = true; i < b.size(); first = false) {
        const std::size_t length = u8(b, i++);
        if (length == 0) return first ? GifStep::unsure : GifStep::read;
        if (length < kGifLoopBytes && !first) return GifStep::unsure;
        i += std::max(length, kGifLoopBytes);
    }
    return GifStep::cut_short;
}

bool is_gif_loop_id(std::string_view b, std::size_t i) noexcept {
    return std::any_of(kGifLoopIds.begin(), kGifLoopIds.end(), [&](std::string_view id) { return at(b, i, id); });
}

// From the extension's label on.
GifStep skip_gif_extension(std::string_view b, std::size_t& i) noexcept {
    if (!has(b, i, 2)) return GifStep::cut_short;
    const std::uint32_t label = u8(b, i);
    const std::size_t length = u8(b, i + 1);
    if (label == 0xf9) {
        i += 2 + std::max(length, kGifControlBytes);
        return gif_step(skip_gif_sub_blocks(b, i));
    }
    if (label == 0xff && is_gif_loop_id(b, i + 2)) {
        // An identifier announced shorter or longer than it is may be
        // taken as the looping one or not.
        if (length != kGifApplicationIdBytes) return GifStep::unsure;
        i += 2 + length;
        return skip_gif_loop_blocks(b, i);
    }
    ++i;
    return gif_step(skip_gif_sub_blocks(b, i));
}

// A frame may reach past the logical screen, and the decoder then draws a
// larger canvas, so every frame's extent counts. A file cut short is drawn
// as far as it goes, but one with no whole frame descriptor says nothing of
// what would be drawn. Between blocks the decoder stops at the trailer;
// where anything else stands, or a length byte may be read either way, it
// cannot be told which frames it reads.
ImageHeader read_gif(std::string_view b) noexcept {
    if (!has(b, 0, 13)) return kUnreadable;
    std::uint64_t width = le16(b, 6);
    std::uint64_t height = le16(b, 8);
    bool framed = false;
    std::size_t i = 13 + gif_colour_table_bytes(u8(b, 10));
    while (i < b.size()) {
        const std::uint32_t block = u8(b, i++);
        if (block == 0x21) {
            const GifStep step = skip_gif_extension(b, i);
            if (step == GifStep::unsure) return kUnreadable;
            if (step == GifStep::cut_short) break;
        } else if (block == 0x2c) {
            if (!has(b, i, 9)) break;
            width = std::max<std::uint64_t>(width, std::uint64_t{le16(b, i)} + le16(b, i + 4));
            height = std::max<std::uint64_t>(height, std::uint64_t{le16(b, i + 2)} + le16(b, i + 6));
            framed = true;
            i += 9 + gif_colour_table_bytes(u8(b, i + 8)) + 1;  // and the code size
            if (!skip_gif_sub_blocks(b, i)) break;
        } else if (block == 0x3b) {
            break;
        } else {
            return kUnreadable;
        }
    }
    if (!framed) return kUnreadable;
    return sized(width, height);
}

// The first chunk after the file header says which of the three forms it
// is; an animation's frames lie within the canvas of the extended form.
ImageHeader read_webp(std::string_view b) noexcept {
    if (at(b, 12, "VP8 ")) {
        if (!has(b, 20, 10) || !at(b, 23, std::string_view("\x9d\x01\x2a", 3))) return kUnreadable;
        return sized(le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff);
    }
    if (at(b, 12, "VP8L")) {
        if (!has(b, 20, 5) || u8(b, 20) != 0x2f) return kUnreadable;
        const std::uint32_t bits = le32(b, 21);
        return sized((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (at(b, 12, "VP8X")) {
        if (!has(b, 20, 10)) return kUnreadable;
        return sized(std::uint64_t{le24(b, 24)} + 1, std::uint64_t{le24(b, 27)} + 1);
    }
    return kUnreadable;
}

// One box of an ISO media file: its four-letter type and its body.
struct Box {
    std::string_view type;
    std::string_view body;
};

// The next box of `rest`, or false when none is left; `malformed` is set
// when the remaining bytes are not a whole box.
bool next_box(std::string_view& rest, Box& box, bool& malformed) noexcept {
    if (rest.empty()) return false;
    if (!has(rest, 0, 8)) {
        malformed = true;
        return false;
    }
    std::uint64_t size = be32(rest, 0);
    std::size_t header = 8;
    if (size == 1) {
        if (!has(rest, 8, 8)) {
            malformed = true;
            return false;
        }
        size = be64(rest, 8);
        header = 16;
    } else if (size == 0) {
        size = rest.size();  // to the end of the file
    }
    if (size < header || size > rest.size()) {
        malformed = true;
        return false;
    }
    box.type = rest.substr(4, 4);
    box.body = rest.substr(header, static_cast<std::size_t>(size) - header);
    rest.remove_prefix(static_cast<std::size_t>(size));
    return true;
}

struct Extent {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool found = false;
    // A box cut short, or frames whose coded size is not bounded.
    bool malformed = false;

    void add(std::uint64_t w, std::uint64_t h) noexcept {
        width = std::max(width, w);
        height = std::max(height, h);
        found = true;
    }
};

// Calls `each` for every child box of `body`.
template <class Each>
void for_each_box(std::string_view body, Extent& extent, Each each) {
    Box box;
    while (next_box(body, box, extent.malformed)) each(box);
}

// Full boxes start with a version byte and three bytes of flags.
constexpr std::size_t kFullBoxHeader = 4;

// The configuration's own four bytes (a marker bit and version 1 first),
// then the stream's sequence header among its OBUs. The decoder codes the
// frames at the size that header allows, which the announced sizes need
// not match. False when there is no readable one.
bool read_av1_configuration(std::string_view av1c, Extent& extent) noexcept {
    constexpr std::size_t kConfigurationBytes = 4;
    if (!has(av1c, 0, kConfigurationBytes) || u8(av1c, 0) != 0x81) return false;
    const auto frame = read_av1_max_frame_size(av1c.substr(kConfigurationBytes));
    if (!frame) return false;
    extent.add(frame->width, frame->height);
    return true;
}

// Every image item's spatial extent and coded size; the properties say
// nothing bounded when none of them configures the AV1 stream.
void read_item_properties(std::string_view meta, Extent& extent) {
    if (!has(meta, 0, kFullBoxHeader)) {
        extent.malformed = true;
        return;
    }
    for_each_box(meta.substr(kFullBoxHeader), extent, [&](const Box& iprp) {
        if (iprp.type != "iprp") return;
        for_each_box(iprp.body, extent, [&](const Box& ipco) {
            if (ipco.type != "ipco") return;
            bool coded = false;
            for_each_box(ipco.body, extent, [&](const Box& property) {
                if (property.type == "av1C") {
                    if (!read_av1_configuration(property.body, extent)) extent.malformed = true;
                    coded = true;
                }
                if (property.type != "ispe") return;
                if (!has(property.body, kFullBoxHeader, 8)) {
                    extent.malformed = true;
                    return;
                }
                extent.add(be32(property.body, 4), be32(property.body, 8));
            });
            if (!coded) extent.malformed = true;
        });
    });
}

// A sample description holds, after its own full-box header and count,
// the sample entries; an AV1 one carries its configuration after the
// fixed fields of a visual entry.
bool read_sample_entries(std::string_view stsd, Extent& extent) {
    constexpr std::size_t kEntriesAt = kFullBoxHeader + 4;
    constexpr std::size_t kVisualEntryBytes = 78;
    if (!has(stsd, 0, kEntriesAt)) {
        extent.malformed = true;
        return false;
    }
    bool coded = false;
    for_each_box(stsd.substr(kEntriesAt), extent, [&](const Box& entry) {
        if (entry.type != "av01") return;
        if (!has(entry.body, 0, kVisualEntryBytes)) {
            extent.malformed = true;
            return;
        }
        for_each_box(entry.body.substr(kVisualEntryBytes), extent, [&](const Box& av1c) {
            if (av1c.type != "av1C") return;
            if (!read_av1_configuration(av1c.body, extent)) extent.malformed = true;
            coded = true;
        });
    });
    return coded;
}

// Calls `each` for every box reached from `body` through children of the
// given types, in turn.
template <class Each>
void for_each_nested(std::string_view body, std::span<const std::string_view> path, Extent& extent, Each each) {
    if (path.empty()) return;
    const std::span<const std::string_view> below = path.subspan(1);
    for_each_box(body, extent, [&](const Box& box) {
        if (box.type != path.front()) return;
        if (below.empty()) {
            each(box);
        } else {
            for_each_nested(box.body, below, extent, each);
        }
    });
}

// A track header's size sits after its times and matrix (wider times in
// version 1), as 16.16 fixed-point numbers. The samples are coded at the
// size their configuration allows, so a track without one is unbounded.
void read_tracks(std::string_view moov, Extent& extent) {
    for_each_box(moov, extent, [&](const Box& trak) {
        if (trak.type != "trak") return;
        for_each_box(trak.body, extent, [&](const Box& tkhd) {
            if (tkhd.type != "tkhd") return;
            const bool wide = has(tkhd.body, 0, 1) && u8(tkhd.body, 0) == 1;
            const std::size_t size_at = kFullBoxHeader + (wide ? 32 : 20) + 52;
            if (!has(tkhd.body, size_at, 8)) {
                extent.malformed = true;
                return;
            }
            extent.add(be32(tkhd.body, size_at) >> 16, be32(tkhd.body, size_at + 4) >> 16);
        });
        constexpr std::array<std::string_view, 4> kToSamples = {"mdia", "minf", "stbl", "stsd"};
        bool coded = false;
        for_each_nested(trak.body, kToSamples, extent,
                        [&](const Box& stsd) { coded = read_sample_entries(stsd.body, extent) || coded; });
        if (!coded) extent.malformed = true;
    });
}

// Every image item carries its spatial extent, and a sequence its track
// sizes; with the coded sizes of their streams, the largest of them is
// what the decoder may be asked to draw.
ImageHeader read_avif(std::string_view b) noexcept {
    Extent extent;
    for_each_box(b, extent, [&](const Box& box) {
        if (box.type == "meta") read_item_properties(box.body, extent);
        if (box.type == "moov") read_tracks(box.body, extent);
    });
    if (extent.malformed || !extent.found) return kUnreadable;
    return sized(extent.width, extent.height);
}

// The core header of old bitmaps has 16-bit sides, every later one 32-bit.
ImageHeader read_bitmap_info(std::string_view b, std::size_t at_info, std::uint32_t height_divisor) noexcept {
    if (!has(b, at_info, 4)) return kUnreadable;
    if (le32(b, at_info) == 12) {
        if (!has(b, at_info + 4, 4)) return kUnreadable;
        return sized(le16(b, at_info + 4), le16(b, at_info + 6) / height_divisor);
    }
    if (!has(b, at_info + 4, 8)) return kUnreadable;
    return sized(le32_magnitude(b, at_info + 4), le32_magnitude(b, at_info + 8) / height_divisor);
}

constexpr std::size_t kBitmapFileHeader = 14;

// Each entry is a PNG or a bitmap whose height counts its mask too; the
// directory's own one-byte sizes say nothing about the picture inside.
ImageHeader read_icon(std::string_view b) noexcept {
    if (!has(b, 0, 6) || le16(b, 4) == 0) return kUnreadable;
    const std::size_t count = le16(b, 4);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    for (std::size_t entry = 0; entry < count; ++entry) {
        const std::size_t at_entry = 6 + entry * 16;
        if (!has(b, at_entry, 16)) return kUnreadable;
        const std::size_t offset = le32(b, at_entry + 12);
        if (!has(b, offset, 1)) return kUnreadable;
        const std::string_view image = b.substr(offset);
        const ImageHeader inner = image.starts_with(kPngSignature) ? read_png(image) : read_bitmap_info(image, 0, 2);
        if (inner.kind != Kind::sized) return kUnreadable;
        width = std::max(width, inner.width);
        height = std::max(height, inner.height);
    }
    return sized(width, height);
}

}  // namespace

ImageHeader read_image_header(std::string_view b) noexcept {
    if (b.starts_with(kPngSignature)) return read_png(b);
    if (b.starts_with("\xff\xd8\xff")) return read_jpeg(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return read_gif(b);
    if (b.starts_with("RIFF") && at(b, 8, "WEBPVP")) return read_webp(b);
    if (at(b, 4, "ftyp")) return read_avif(b);
    if (b.starts_with("BM")) return read_bitmap_info(b, kBitmapFileHeader, 1);
    if (b.starts_with(std::string_view("\0\0\1\0", 4)) || b.starts_with(std::string_view("\0\0\2\0", 4))) {
        return read_icon(b);
    }
    return {};
}

}  // namespace marlin::portal
