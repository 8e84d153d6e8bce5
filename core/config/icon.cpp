/*
 * Turns stored PAM bytes into an Icon and scales an Icon to a square. decode_pam_icon() reads
 * header lines until ENDHDR, checks the format and size, and takes everything after the header as
 * pixels; resize_icon() averages the block of source pixels behind each target pixel.
 * resize_icon() checks nothing itself and relies on rgba holding width × height × 4 bytes, which a
 * successful decode guarantees.
 */
#include "core/config/icon.hpp"

#include <charconv>
#include <vector>

namespace marlin::config {

namespace {

// Matches the key, one space and a decimal number that fills the rest of the line. "WIDTH 64x"
// returns false although out is already 64; the caller then rejects the line as unknown, so the
// value is not used.
bool header_number(std::string_view line, std::string_view key, std::uint32_t& out) {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') return false;
    const std::string_view digits = line.substr(key.size() + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return error == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::uint32_t icon_side_for_metric(int metric) noexcept { return metric > 0 ? static_cast<std::uint32_t>(metric) : 32; }

std::expected<Icon, std::string> decode_pam_icon(std::string_view bytes) {
    if (!bytes.starts_with("P7\n")) return std::unexpected("not a PAM image");
    std::size_t pos = 3;
    std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    bool rgba = false;
    for (;;) {
        const std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) return std::unexpected("the header does not end");
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line == "ENDHDR") break;
        if (header_number(line, "WIDTH", width) || header_number(line, "HEIGHT", height) ||
            header_number(line, "DEPTH", depth) || header_number(line, "MAXVAL", maxval)) {
            continue;
        }
        if (line == "TUPLTYPE RGB_ALPHA")
            rgba = true;
        else if (!line.empty() && line.front() != '#')
            return std::unexpected("unknown header line");
    }
    if (!rgba || depth != 4 || maxval != 255) return std::unexpected("not an 8-bit RGBA image");
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return std::unexpected("unsupported image size");
    const std::size_t size = std::size_t{width} * height * 4;
    if (bytes.size() - pos != size) return std::unexpected("the pixel data does not match the size");
    Icon icon{width, height, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end())};
    return icon;
}

Icon resize_icon(const Icon& icon, std::uint32_t side) {
    Icon out{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4)};
    for (std::uint32_t y = 0; y < side; ++y) {
        const std::uint32_t y0 = y * icon.height / side;
        // Going from 6 rows to 4, the target rows cover source rows 0, 1 to 2, 3, and 4 to 5. When
        // enlarging, both quotients can be equal, and the max keeps one source row in range so
        // that n is never zero.
        const std::uint32_t y1 = std::max(y0 + 1, (y + 1) * icon.height / side);
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t x0 = x * icon.width / side;
            const std::uint32_t x1 = std::max(x0 + 1, (x + 1) * icon.width / side);
            std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
            for (std::uint32_t sy = y0; sy < y1; ++sy) {
                for (std::uint32_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = &icon.rgba[(std::size_t{sy} * icon.width + sx) * 4];
                    r += std::uint64_t{p[0]} * p[3];
                    g += std::uint64_t{p[1]} * p[3];
                    b += std::uint64_t{p[2]} * p[3];
                    a += p[3];
                    ++n;
                }
            }
            std::uint8_t* q = &out.rgba[(std::size_t{y} * side + x) * 4];
            // An opaque red pixel averaged with a transparent black one gives r = 65025 and a =
            // 255, so red stays 255 while alpha becomes 127. When the alpha sum is zero, the
            // colour stays at 0 and no division takes place.
            if (a != 0) {
                q[0] = static_cast<std::uint8_t>(r / a);
                q[1] = static_cast<std::uint8_t>(g / a);
                q[2] = static_cast<std::uint8_t>(b / a);
            }
            q[3] = static_cast<std::uint8_t>(a / n);
        }
    }
    return out;
}

}  // namespace marlin::config
