/*
 * Builds a complete PNG in memory: the signature, then a header chunk, one image data chunk and an
 * end chunk. The pixel rows, each led by a filter byte, are wrapped uncompressed in a zlib stream,
 * so two checksums apply: Adler-32 over the raw rows inside the stream and CRC-32 over each chunk.
 */
#include "png_image.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace marlin::demo {
namespace {

std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> kTable = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Eight single-bit steps folded into one table entry. For n = 128, seven shifts bring
            // the bit down to 1 and the eighth step gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) c = kTable[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char c : bytes) {
        // Reducing at every byte keeps both sums below 65521, so each fits its 16-bit half. The
        // single byte 97 gives a = 98 and b = 98, hence 0x00620062.
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& out, std::string_view type, std::string_view data) {
    // The length counts the data alone, while the checksum also covers the type: IHDR states 13
    // but sums 17 bytes.
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body.append(data);
    out += body;
    put32(out, crc32(body));
}

// A zlib stream of stored blocks (at most 65,535 bytes each).
std::string zlib_stored(std::string_view raw) {
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // Runs at least once, so empty input still gets its final block. 70,000 bytes become blocks of
    // 65,535 and 4,465.
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        out.push_back(last ? '\x01' : '\x00');
        // The length goes low byte first, then its complement: 4,465 is written 71 11 8E EE. PNG's
        // own numbers, and the Adler sum below, go high byte first.
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(raw.substr(at, n));
        at += n;
    } while (at < raw.size());
    put32(out, adler32(raw));
    return out;
}

}  // namespace

std::string png_image(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    // Widened first, so that the product is not computed in 32 bits.
    if (rgb.size() != std::size_t{width} * height * 3) throw std::invalid_argument("png_image: wrong pixel count");
    std::string raw;
    raw.reserve((std::size_t{width} * 3 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        raw.append(reinterpret_cast<const char*>(rgb.data()) + std::size_t{y} * width * 3, std::size_t{width} * 3);
    }
    std::string header;
    put32(header, width);
    put32(header, height);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace

    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", zlib_stored(raw));
    chunk(out, "IEND", "");
    return out;
}

}  // namespace marlin::demo
