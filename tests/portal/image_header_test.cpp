// The pixel size read from image headers: each format the web view decodes,
// the places where a file announces more than its first size, and headers
// that are cut short or malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "core/portal/image_header.hpp"

namespace marlin::portal {
namespace {

using Kind = ImageHeader::Kind;

// The masks drop everything above the low 16 bits, and le32 depends on that when it passes its
// whole value for the low half. The low byte comes first: le16(0x1234) gives 0x34, 0x12.
std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string le24(std::uint32_t v) { return le16(v) + static_cast<char>((v >> 16) & 0xff); }
std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }
std::string be16(std::uint32_t v) { return {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v); }
// Takes ints so that values above 0x7f can be listed without a narrowing error, and builds a
// string of explicit length so that zero bytes stay in it.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Gives 33 bytes: signature 0 to 7, chunk length 8 to 11, type 12 to 15, width 16 to 19, height 20
// to 23, then five more header bytes and a checksum. The checksum is written as zero, so the sized
// cases hold for a reader that does not verify it. The cases that cut or splice a PNG count on
// these offsets: a prefix of 22 bytes ends halfway through the height.
std::string png(std::uint32_t width, std::uint32_t height) {
    return kPngSignature + be32(13) + "IHDR" + be32(width) + be32(height) + bytes({8, 6, 0, 0, 0}) + be32(0);
}

std::string jpeg_segment(int marker, const std::string& body) {
    // The length field counts its own two bytes but not the marker, hence the 2 added. A body over
    // 65533 bytes would wrap in be16.
    return bytes({0xff, marker}) + be16(static_cast<std::uint32_t>(body.size() + 2)) + body;
}
std::string jpeg_frame(int marker, std::uint32_t width, std::uint32_t height) {
    // The height precedes the width here, unlike in the other formats built below. With the
    // marker, length and precision taking five bytes, the seven-byte prefix used by the cut-short
    // case ends after the height and before the width.
    return jpeg_segment(marker, bytes({8}) + be16(height) + be16(width) + bytes({1, 1, 0x11, 0}));
}
const std::string kSoi = bytes({0xff, 0xd8});
// The explicit length of 14 keeps the zero bytes inside the literal; without it the string would
// end after "JFIF".
const std::string kApp0 = jpeg_segment(0xe0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const std::string kScan = jpeg_segment(0xda, bytes({1, 1, 0, 0, 0x3f, 0}));

// Gives 13 bytes. A flags value of 0x80 announces a global colour table of two entries, and the
// caller must then append its six bytes itself, or the reader would take the next blocks for
// colours.
std::string gif_header(std::uint32_t width, std::uint32_t height, int flags = 0) {
    return std::string("GIF89a") + le16(width) + le16(height) + static_cast<char>(flags) + bytes({0, 0});
}
std::string gif_frame(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height) {
    // After the nine bytes of separator and rectangle come the flags, the code size 2, a sub-block
    // of two data bytes and the zero that ends the sub-blocks. A prefix of 12 bytes therefore
    // stops right after the sub-block's length, with the rectangle complete and no data.
    return bytes({0x2c}) + le16(left) + le16(top) + le16(width) + le16(height) + bytes({0, 2, 2, 0x4c, 0x01, 0});
}
// The 4 is the length of the control fields, and the last zero ends the extension. The cases with
// a lying length spell these bytes out themselves instead of using this constant.
const std::string kGifExtension = bytes({0x21, 0xf9, 4, 0, 0, 0, 0, 0});
const std::string kGifTrailer = bytes({0x3b});
// A looping extension: its identifier, then the given sub-blocks.
std::string gif_loop(const std::string& id, const std::string& blocks, int id_length = 11) {
    // The length byte is written as given and not taken from the identifier, so that a case can
    // pair the 11-character identifier with a length of 8.
    return bytes({0x21, 0xff, id_length}) + id + blocks;
}
// One sub-block of three bytes, the 1 and a 16-bit loop count of 0, followed by the zero that ends
// the extension. Taking the first four bytes leaves the end open for a further sub-block.
const std::string kGifLoopForever = bytes({3, 1, 0, 0, 0});

std::string webp(const std::string& chunk, const std::string& data) {
    // The RIFF size counts what follows it: "WEBP", the chunk's name and the chunk's size, four
    // bytes apiece, plus the data. That makes 12 more than the data.
    return "RIFF" + le32(static_cast<std::uint32_t>(data.size() + 12)) + "WEBP" + chunk +
           le32(static_cast<std::uint32_t>(data.size())) + data;
}
std::string vp8(std::uint32_t width, std::uint32_t height) {
    // Three bytes of frame tag and the three-byte start code come before the sides. A side has 14
    // bits and the two above it hold a scale; le16 lets these through, so 0xc000 | 1024 must still
    // be read as 1024.
    return webp("VP8 ", bytes({0x30, 0x01, 0x00, 0x9d, 0x01, 0x2a}) + le16(width) + le16(height));
}
std::string vp8l(std::uint32_t width, std::uint32_t height) {
    // Both sides are stored less one in 14 bits, the height starting at bit 14, so the largest
    // side is 16384, stored as 0x3fff. The shift binds tighter than the bitwise or. A side of 0
    // would wrap and spill into the other fields.
    return webp("VP8L", bytes({0x2f}) + le32((width - 1) | (height - 1) << 14));
}
std::string vp8x(std::uint32_t width, std::uint32_t height) {
    // The sides are stored less one in 24 bits, so 16777216 becomes 0xffffff. The width starts at
    // byte 24 of the file and the height at byte 27, which leaves one byte of height in the
    // 28-byte prefix.
    return webp("VP8X", bytes({0x10, 0, 0, 0}) + le24(width - 1) + le24(height - 1));
}

std::string box(const std::string& type, const std::string& body) {
    // A box's size includes its own eight-byte header. Nested boxes are built from the inside out,
    // so the outer sizes are right by construction; a case that wants a wrong size must write the
    // header by hand.
    return be32(static_cast<std::uint32_t>(body.size() + 8)) + type + body;
}
const std::string kFullBox = bytes({0, 0, 0, 0});
const std::string kFtyp = box("ftyp", "avif" + be32(0) + "mif1avif");
std::string ispe(std::uint32_t width, std::uint32_t height) {
    return box("ispe", kFullBox + be32(width) + be32(height));
}
std::string avif_items(const std::string& properties) {
    // "meta" is a full box, so four bytes of version and flags stand before its children. "ipma"
    // holds no associations at all, so the cases that expect a size require it to come from the
    // properties themselves, not from a link between an item and a property.
    return kFtyp + box("meta", kFullBox + box("hdlr", kFullBox + std::string(20, '\0')) +
                                   box("iprp", box("ipco", properties) + box("ipma", kFullBox)));
}
// Fields most significant bit first, as AV1 headers are written.
class Bits {
public:
    // Appends the low `count` bits of the value, highest first, and returns the object so that
    // fields can be chained in header order. Testing before decrementing lets the unsigned counter
    // stop at 0 without wrapping, and a count of 0 writes nothing.
    Bits& put(std::uint64_t value, unsigned count) {
        for (unsigned k = count; k-- > 0;) {
            // A fresh zero byte starts at each multiple of eight bits, so only ones need to be set
            // below and an unfinished last byte ends in zero bits.
            if (used_ % 8 == 0) out_ += '\0';
            if (((value >> k) & 1) != 0) out_.back() = static_cast<char>(out_.back() | (0x80 >> (used_ % 8)));
            ++used_;
        }
        return *this;
    }
    // The reference lives as long as the writer. The header builders return a std::string by
    // value, which copies the bytes before their local writer goes away.
    const std::string& bytes() const { return out_; }

private:
    std::string out_;
    // Bits written so far, not bytes: modulo 8 it gives the next position within the last byte,
    // counted from the top.
    unsigned used_ = 0;
};
// The frame size fields that end every sequence header, in as few bits as
// the sides need.
Bits& put_max_frame(Bits& bits, std::uint32_t width, std::uint32_t height) {
    // A side is stored less one, so its width in bits is taken from side - 1: 64 needs 6 bits for
    // 63. A side of 1 needs none, yet a field has at least one bit, so the callers below raise 0
    // to 1; otherwise w - 1 would wrap.
    const auto bits_for = [](std::uint32_t side) { return static_cast<unsigned>(std::bit_width(side - 1)); };
    const unsigned w = std::max(1U, bits_for(width));
    const unsigned h = std::max(1U, bits_for(height));
    // The two 4-bit fields give the widths of the side fields, less one, and must come before the
    // sides they describe. At most 16 bits can be announced, so the largest side is 65536:
    // bit_width(65535) is 16, stored as 15.
    return bits.put(w - 1, 4).put(h - 1, 4).put(width - 1, w).put(height - 1, h).put(1, 1);
}
// A still picture's reduced sequence header.
std::string reduced_sequence_header(std::uint32_t width, std::uint32_t height) {
    Bits bits;
    // Profile 0, the still picture flag, the reduced header flag and a 5-bit level. The reduced
    // flag means that no timing or operating point fields follow, so the frame size starts at bit
    // 10. The first byte comes out as 0x1a.
    bits.put(0, 3).put(1, 1).put(1, 1).put(8, 5);
    return put_max_frame(bits, width, height).bytes();
}
// A full one with every optional field that moves the frame size: timing
// info with a picture interval, a decoder model, and two operating points,
// one of a level that has a tier bit.
std::string full_sequence_header(std::uint32_t width, std::uint32_t height) {
    Bits bits;
    // Profile 0 with the still picture and reduced flags clear, so the optional fields below are
    // present and must be walked bit by bit to reach the frame size.
    bits.put(0, 3).put(0, 1).put(0, 1);
    // The last field has a variable length: two leading zeros say that two bits follow the first
    // 1. Those bits are 01, and 1 + (2^2 - 1) gives 4. A reader that took it as a fixed width
    // would lose its place.
    bits.put(1, 1).put(1001, 32).put(60000, 32).put(1, 1).put(0b00101, 5);  // ticks per picture: 4
    // The 19 is a length less one: it makes the two buffer delays of an operating point 20 bits
    // wide further down. Changing it means changing those counts too.
    bits.put(1, 1).put(19, 5).put(1, 32).put(7, 5).put(9, 5);               // decoder model
    bits.put(1, 1).put(1, 5);                                               // display delays, two points
    // The first point has level 12, and levels above 7 are followed by a tier bit. Then come the
    // decoder model flag, the two 20-bit delays and the low delay bit, and last the display delay
    // flag with its 4-bit value.
    bits.put(0x101, 12).put(12, 5).put(1, 1).put(1, 1).put(3, 20).put(5, 20).put(0, 1).put(1, 1).put(9, 4);
    // Level 4 has no tier bit, and both flags are clear, so this point takes 19 bits where the
    // first takes 65. A reader that assumed equal points would miss the frame size.
    bits.put(0x102, 12).put(4, 5).put(0, 1).put(0, 1);
    return put_max_frame(bits, width, height).bytes();
}
// An OBU with its size field, or (`sized` false) running to the end.
std::string obu(int type, const std::string& payload, bool sized = true, bool extended = false) {
    // The type sits above three low bits, of which 4 announces an extension byte and 2 a size
    // field. A sized sequence header thus starts with 0x0a, a sized type 5 with 0x2a.
    std::string out = bytes({type << 3 | (extended ? 4 : 0) | (sized ? 2 : 0)});
    if (extended) out += '\0';
    if (sized) {
        // Writes the payload size in groups of seven bits, lowest first, with the top bit set
        // while more follow: 300 becomes 0xac, 0x02. The test for the end comes after the write,
        // so an empty payload still gets its one zero byte. The header and extension bytes are not
        // counted.
        for (std::size_t size = payload.size();; size >>= 7) {
            out += static_cast<char>((size & 0x7f) | (size > 0x7f ? 0x80 : 0));
            if (size <= 0x7f) break;
        }
    }
    return out + payload;
}
constexpr int kSequenceHeader = 1;
// Four fixed bytes precede the OBUs; the first, 0x81, is a marker bit with version 1. The level in
// the second byte stays the same whatever the sequence header says, so the size has to come from
// the OBUs.
std::string av1c(const std::string& obus) { return box("av1C", bytes({0x81, 0x08, 0x0c, 0}) + obus); }
std::string av1c(std::uint32_t width, std::uint32_t height) {
    return av1c(obu(kSequenceHeader, reduced_sequence_header(width, height)));
}
std::string still(std::uint32_t width, std::uint32_t height) { return ispe(width, height) + av1c(width, height); }
std::string tkhd(int version, std::uint32_t width, std::uint32_t height) {
    // Version 1 widens the times and the duration to 64 bits, which is why 32 bytes stand before
    // the common 52 instead of 20. The sides are 16.16 fixed point, hence the shift; a side above
    // 65535 would lose its top bits.
    return box("tkhd", bytes({version, 0, 0, 0}) + std::string(version == 1 ? 32 : 20, '\0') + std::string(52, '\0') +
                           be32(width << 16) + be32(height << 16));
}

// A track of the given header whose samples the given configuration codes.
std::string av1_track(const std::string& header, const std::string& configuration) {
    // The 78 zero bytes are the fixed fields of a video sample entry, its own width and height
    // among them. The child boxes start after them, so the size can come from the track header or
    // the configuration but not from the entry.
    const std::string entry = box("av01", std::string(78, '\0') + configuration);
    const std::string stsd = box("stsd", kFullBox + be32(1) + entry);
    return box("trak", header + box("mdia", box("minf", box("stbl", stsd))));
}

std::string bmp(std::uint32_t width, std::int32_t height) {
    // The height is signed and a negative one marks rows stored from the top, so the reader must
    // return its magnitude: -8000 counts as 8000. The width starts at byte 18 and the height at
    // 22, so a prefix of 24 bytes holds half of the height.
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(width) + le32(static_cast<std::uint32_t>(height)) +
           le16(1) + le16(24);
}
std::string bmp_core(std::uint32_t width, std::uint32_t height) {
    // The header size of 12 tells this layout from the 40-byte one. Its sides are 16 bits wide, so
    // reading them as 32-bit fields would merge the width and the height.
    return "BM" + le32(0) + le32(0) + le32(26) + le32(12) + le16(width) + le16(height) + le16(1) + le16(24);
}
// An icon whose entries are the given images, each directory size one byte
// (0 meaning 256), whatever the image inside says.
std::string icon(std::initializer_list<std::string> images) {
    std::string directory = bytes({0, 0, 1, 0}) + le16(static_cast<std::uint32_t>(images.size()));
    std::string data;
    // Image data starts after the 6-byte header and 16 bytes per entry. With a 33-byte PNG and a
    // second image, the data starts at 38 and the second image at 71.
    const std::size_t data_at = 6 + 16 * images.size();
    for (const std::string& image : images) {
        // The offset uses the size of the data gathered so far, so the entry must be written
        // before its image is appended.
        directory += bytes({0, 0, 0, 0}) + le16(1) + le16(32) + le32(static_cast<std::uint32_t>(image.size())) +
                     le32(static_cast<std::uint32_t>(data_at + data.size()));
        data += image;
    }
    return directory + data;
}
// A bitmap inside an icon has no file header, and its height covers the colour rows and the mask
// rows together. Callers pass double the visible height: dib(32, 64) is a 32 by 32 image.
std::string dib(std::uint32_t width, std::uint32_t height) { return le32(40) + le32(width) + le32(height) + le16(1); }

struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    // The expected sides may come from different parts of a file. AVIF items of 64 by 64 and 8000
    // by 32 give 8000 by 64, and a GIF frame of 1000 by 5000 placed at 9000, 3 gives 10000 by
    // 5003.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

TEST(ImageHeader, Formats) {
    // Doubles as a donor for malformed files: from byte 16 on it is the header's fields without
    // the chunk's length and type, from byte 12 on the type as well. Its large sides would show up
    // if a bad header were read regardless.
    const std::string big_png = png(10000, 10000);
    const Case cases[] = {
        // Not a format the web view decodes: left alone.
        {"empty", "", Kind::not_an_image},
        {"text", "0123456789", Kind::not_an_image},
        {"a PNG signature cut short", kPngSignature.substr(0, 7), Kind::not_an_image},
        {"a RIFF that is not WebP", "RIFF" + le32(4) + "WAVEfmt ", Kind::not_an_image},

        {"PNG", png(640, 360), Kind::sized, 640, 360},
        {"PNG, the largest sides", png(0xffffffff, 1), Kind::sized, 0xffffffff, 1},
        {"PNG cut inside its header", png(640, 360).substr(0, 22), Kind::unreadable},
        {"PNG whose first chunk is not the header", kPngSignature + be32(13) + "tEXt" + big_png.substr(16),
         Kind::unreadable},
        {"PNG header of a wrong length", kPngSignature + be32(12) + big_png.substr(12), Kind::unreadable},

        {"JPEG, baseline", kSoi + kApp0 + jpeg_frame(0xc0, 800, 450) + kScan, Kind::sized, 800, 450},
        {"JPEG, progressive", kSoi + kApp0 + jpeg_frame(0xc2, 1920, 1080) + kScan, Kind::sized, 1920, 1080},
        {"JPEG, tables and fill bytes before the frame",
         kSoi + jpeg_segment(0xdb, std::string(65, '\x01')) + bytes({0xff, 0xff, 0xff}) +
             jpeg_segment(0xc4, std::string(30, '\xff')) + jpeg_frame(0xc1, 65535, 12),
         Kind::sized, 65535, 12},
        {"JPEG, garbage between segments and a restart marker",
         kSoi + kApp0 + "junk" + bytes({0xff, 0xd0}) + jpeg_frame(0xcf, 300, 200), Kind::sized, 300, 200},
        {"JPEG, only the first frame header counts",
         kSoi + jpeg_frame(0xc0, 10, 10) + jpeg_frame(0xc0, 10000, 10000), Kind::sized, 10, 10},
        {"JPEG, a scan before any frame", kSoi + kApp0 + kScan + jpeg_frame(0xc0, 10, 10), Kind::unreadable},
        {"JPEG, the end before any frame", kSoi + kApp0 + bytes({0xff, 0xd9}), Kind::unreadable},
        {"JPEG, no frame at all", kSoi + kApp0, Kind::unreadable},
        {"JPEG, frame header cut short", kSoi + kApp0 + jpeg_frame(0xc0, 10, 10).substr(0, 7), Kind::unreadable},
        {"JPEG, a segment longer than the file", kSoi + bytes({0xff, 0xe1, 0xff, 0xff, 1, 2}), Kind::unreadable},
        {"JPEG, a segment length below its own two bytes", kSoi + bytes({0xff, 0xe1, 0, 1}) + jpeg_frame(0xc0, 1, 1),
         Kind::unreadable},

        {"GIF", gif_header(320, 200) + gif_frame(0, 0, 320, 200) + kGifTrailer, Kind::sized, 320, 200},
        {"GIF87a, with colour tables",
         "GIF87a" + gif_header(16, 16, 0x80).substr(6) + std::string(6, '\0') + kGifExtension +
             gif_frame(0, 0, 16, 16) + kGifTrailer,
         Kind::sized, 16, 16},
        {"GIF, a later frame beyond the screen",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + kGifExtension + gif_frame(9000, 3, 1000, 5000) + kGifTrailer,
         Kind::sized, 10000, 5003},
        {"GIF, looping, with a comment",
         gif_header(64, 64) + gif_loop("NETSCAPE2.0", kGifLoopForever) + bytes({0x21, 0xfe, 2, 'h', 'i', 0}) +
             gif_frame(0, 0, 64, 64) + kGifTrailer,
         Kind::sized, 64, 64},
        {"GIF cut short inside a frame's data", gif_header(64, 48) + gif_frame(0, 0, 64, 48).substr(0, 12),
         Kind::sized, 64, 48},
        {"GIF cut short inside a later extension", gif_header(64, 48) + gif_frame(0, 0, 64, 48) + bytes({0x21, 0xf9}),
         Kind::sized, 64, 48},
        {"GIF cut inside its screen", gif_header(64, 48).substr(0, 12), Kind::unreadable},

        // The decoder reads a control extension's fields, and a looping
        // extension's sub-block, whole whatever their length byte says; a
        // walk by the length bytes alone stops at the trailer inside them
        // and never sees the frame after it.
        {"GIF, a control extension announcing fewer bytes than its fields",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + bytes({0x21, 0xf9, 2, 0, 0, 0, 0x3b, 0}) +
             gif_frame(0, 0, 12000, 12000) + kGifTrailer,
         Kind::sized, 12000, 12000},
        {"GIF, a control extension announcing none of its fields",
         gif_header(16, 16) + bytes({0x21, 0xf9, 0, 0, 0, 0x3b, 0, 0}) + gif_frame(0, 0, 12000, 16), Kind::sized,
         12000, 16},
        {"GIF, a loop sub-block announcing one byte",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + gif_loop("NETSCAPE2.0", bytes({1, 1, 0, 0x3b, 0})) +
             gif_frame(0, 0, 12000, 12000) + kGifTrailer,
         Kind::sized, 12000, 12000},
        {"GIF, the other loop identifier and two bytes",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + gif_loop("ANIMEXTS1.0", bytes({2, 1, 0x3b, 0, 0})) +
             gif_frame(0, 0, 16, 9000) + kGifTrailer,
         Kind::sized, 16, 9000},
        {"GIF, any other application's sub-blocks are walked by their length",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + gif_loop("XMP DataXMP", bytes({1, 1, 0, 0x3b, 0})) +
             gif_frame(0, 0, 12000, 12000) + kGifTrailer,
         Kind::sized, 16, 16},
        // Where the decoder could go on either way, nothing is bounded.
        {"GIF, an empty loop sub-block",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + gif_loop("NETSCAPE2.0", bytes({0, 0x3b})), Kind::unreadable},
        {"GIF, a short sub-block after the loop's",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) +
             gif_loop("NETSCAPE2.0", kGifLoopForever.substr(0, 4) + bytes({1, 0, 0, 0x3b})),
         Kind::unreadable},
        {"GIF, a loop identifier under another length",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + gif_loop("NETSCAPE2.0", kGifLoopForever, 8) + kGifTrailer,
         Kind::unreadable},
        {"GIF, a stray byte between blocks",
         gif_header(16, 16) + gif_frame(0, 0, 16, 16) + bytes({0}) + gif_frame(0, 0, 12000, 12000), Kind::unreadable},
        // Without a frame nothing says what would be drawn.
        {"GIF ending before any frame", gif_header(64, 48) + kGifExtension + kGifTrailer + gif_frame(0, 0, 64, 48),
         Kind::unreadable},
        {"GIF cut short before any frame", gif_header(64, 48) + kGifExtension, Kind::unreadable},
        {"GIF cut short inside its first frame", gif_header(64, 48) + bytes({0x2c, 0}), Kind::unreadable},

        {"WebP, lossy", vp8(1024, 576), Kind::sized, 1024, 576},
        {"WebP, lossy keeps only the size bits", vp8(0xc000 | 1024, 0x4000 | 576), Kind::sized, 1024, 576},
        {"WebP, lossless", vp8l(16384, 1), Kind::sized, 16384, 1},
        {"WebP, extended", vp8x(16777216, 2), Kind::sized, 16777216, 2},
        {"WebP, lossy without its start code", webp("VP8 ", std::string(10, '\0')), Kind::unreadable},
        {"WebP, lossless without its signature", webp("VP8L", std::string(5, '\0')), Kind::unreadable},
        {"WebP, extended cut short", vp8x(100, 100).substr(0, 28), Kind::unreadable},
        {"WebP, an unknown first chunk", webp("VP8Q", std::string(10, '\0')), Kind::unreadable},

        {"AVIF", avif_items(still(1200, 675)), Kind::sized, 1200, 675},
        {"AVIF, the largest of its items", avif_items(still(64, 64) + box("pixi", kFullBox) + still(8000, 32)),
         Kind::sized, 8000, 64},
        {"AVIF sequence, its track",
         kFtyp + box("moov", box("mvhd", kFullBox) + av1_track(tkhd(0, 640, 480), av1c(640, 480))), Kind::sized, 640,
         480},
        {"AVIF sequence, a wide track header", kFtyp + box("moov", av1_track(tkhd(1, 9000, 20), av1c(16, 16))),
         Kind::sized, 9000, 20},
        {"AVIF, a box of 64-bit size and one to the end",
         kFtyp + be32(1) + "free" + std::string(4, '\0') + be32(16) +
             [] {
                 // Takes the "meta" box alone and replaces its size with 0, which means that the
                 // box runs to the end of the file. The "free" box before it has the size 1, which
                 // sends the reader to a 64-bit size of 16: just the header, with no content.
                 const std::string meta = avif_items(still(50, 60)).substr(kFtyp.size());
                 return be32(0) + meta.substr(4);
             }(),
         Kind::sized, 50, 60},
        {"AVIF without any size", avif_items(box("pixi", kFullBox)), Kind::unreadable},
        {"AVIF, a spatial extent cut short", avif_items(box("ispe", kFullBox + be32(10)) + av1c(10, 10)),
         Kind::unreadable},
        {"AVIF, a box longer than the file", avif_items(still(10, 10)) + be32(100) + "mdat", Kind::unreadable},
        {"AVIF, a box shorter than its header", avif_items(still(10, 10)) + be32(4) + "mdat", Kind::unreadable},
        {"AVIF, a track header cut short",
         kFtyp + box("moov", av1_track(box("tkhd", kFullBox + std::string(60, '\0')), av1c(1, 1))), Kind::unreadable},

        // The decoder draws the stream's frames at their coded size, which
        // the sequence header bounds, whatever the items announce.
        {"AVIF, frames coded larger than the item", avif_items(ispe(64, 64) + av1c(12000, 12000)), Kind::sized,
         12000, 12000},
        {"AVIF, a track coded larger than its header",
         kFtyp + box("moov", av1_track(tkhd(0, 64, 64), av1c(64, 9000))), Kind::sized, 64, 9000},
        {"AVIF, a full sequence header after another OBU",
         avif_items(ispe(16, 16) + av1c(obu(5, "meta") + obu(kSequenceHeader, full_sequence_header(5000, 300)))),
         Kind::sized, 5000, 300},
        {"AVIF, a sequence header with an extension byte and no size field",
         avif_items(ispe(16, 16) + av1c(obu(kSequenceHeader, reduced_sequence_header(65536, 2), false, true))),
         Kind::sized, 65536, 16},
        {"AVIF, the largest of several sequence headers",
         avif_items(ispe(1, 1) + av1c(obu(kSequenceHeader, reduced_sequence_header(20, 700)) +
                                      obu(kSequenceHeader, full_sequence_header(300, 4)))),
         Kind::sized, 300, 700},
        {"AVIF without a configuration", avif_items(ispe(64, 64)), Kind::unreadable},
        {"AVIF, a configuration without a sequence header", avif_items(ispe(64, 64) + av1c(obu(5, "meta"))),
         Kind::unreadable},
        {"AVIF, a configuration of another version",
         avif_items(ispe(64, 64) + box("av1C", bytes({0x82, 0x08, 0x0c, 0}) +
                                                   obu(kSequenceHeader, reduced_sequence_header(64, 64)))),
         Kind::unreadable},
        {"AVIF, a sequence header cut short",
         avif_items(ispe(64, 64) + av1c(obu(kSequenceHeader, full_sequence_header(64, 64).substr(0, 12)))),
         Kind::unreadable},
        {"AVIF, an OBU longer than the configuration",
         avif_items(ispe(64, 64) + av1c(obu(kSequenceHeader, reduced_sequence_header(64, 64)) + bytes({0x2a, 9}))),
         Kind::unreadable},
        {"AVIF, an OBU with its forbidden bit",
         avif_items(ispe(64, 64) + av1c(bytes({0x80}) + obu(kSequenceHeader, reduced_sequence_header(64, 64)))),
         Kind::unreadable},
        {"AVIF, one item property list without a configuration",
         kFtyp + box("meta", kFullBox + box("iprp", box("ipco", still(8, 8)) + box("ipco", ispe(8, 8)))),
         Kind::unreadable},
        {"AVIF, a track without a configuration", kFtyp + box("moov", box("trak", tkhd(0, 640, 480))),
         Kind::unreadable},
        {"AVIF, a track whose samples are not AV1",
         kFtyp + box("moov", box("trak", tkhd(0, 64, 64) +
                                             box("mdia", box("minf", box("stbl", box("stsd", kFullBox + be32(1) +
                                                                                         box("avc1", std::string(78, '\0')))))))),
         Kind::unreadable},
        {"AVIF, an image whose sequence is not configured",
         avif_items(still(64, 64)) + box("moov", box("trak", tkhd(0, 64, 64))), Kind::unreadable},

        {"BMP", bmp(1000, 800), Kind::sized, 1000, 800},
        {"BMP, top-down", bmp(1000, -8000), Kind::sized, 1000, 8000},
        {"BMP, the old core header", bmp_core(5000, 7), Kind::sized, 5000, 7},
        {"BMP cut inside its header", bmp(1000, 800).substr(0, 24), Kind::unreadable},

        {"ICO of a PNG and a bitmap", icon({png(256, 256), dib(48, 96)}), Kind::sized, 256, 256},
        {"ICO holding a large PNG", icon({dib(16, 32), big_png}), Kind::sized, 10000, 10000},
        {"CUR", [] {
             std::string cur = icon({dib(32, 64)});
             // Byte 2 is the low byte of the type in the directory header: 1 for an icon, 2 for a
             // cursor. The entries keep the same layout.
             cur[2] = 2;
             return cur;
         }(),
         Kind::sized, 32, 32},
        {"ICO without entries", bytes({0, 0, 1, 0, 0, 0}), Kind::unreadable},
        {"ICO, an entry beyond the file", icon({png(16, 16)}).substr(0, 22), Kind::unreadable},
        {"ICO, a directory cut short", icon({png(16, 16)}).substr(0, 12), Kind::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageHeader header = read_image_header(c.bytes);
        EXPECT_EQ(header.kind, c.kind);
        // The sides are compared for sized files alone; what the reader leaves in them for the
        // other kinds is not pinned down here.
        if (c.kind == Kind::sized) {
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
        }
    }
}

// Every prefix of a well-formed file is read without going past its end
// (the sanitizer builds catch a read beyond it).
TEST(ImageHeader, EveryPrefixIsReadWithinItsBytes) {
    // Built to reach deep into each reader: a GIF with a colour table, loop and control
    // extensions, and an AVIF with both an item and a version 1 track, coded by a full and a
    // reduced sequence header.
    const std::string files[] = {
        png(1, 1),
        kSoi + kApp0 + jpeg_frame(0xc0, 1, 1) + kScan,
        gif_header(1, 1, 0x80) + std::string(6, '\0') + gif_loop("NETSCAPE2.0", kGifLoopForever) + kGifExtension +
            gif_frame(0, 0, 1, 1) + kGifTrailer,
        vp8(1, 1),
        vp8l(1, 1),
        vp8x(1, 1),
        avif_items(ispe(1, 1) + av1c(obu(kSequenceHeader, full_sequence_header(1, 1)))) +
            box("moov", av1_track(tkhd(1, 1, 1), av1c(1, 1))),
        bmp(1, 1),
        icon({png(1, 1), dib(1, 2)}),
    };
    for (const std::string& file : files) {
        // The bound is inclusive, so the run goes from the empty string to the whole file. The
        // results are ignored, since a prefix may rightly be sized, unreadable or no image.
        for (std::size_t length = 0; length <= file.size(); ++length) {
            const std::string prefix = file.substr(0, length);  // a buffer of its own, as long as the prefix
            (void)read_image_header(prefix);
        }
    }
}

}  // namespace
}  // namespace marlin::portal
