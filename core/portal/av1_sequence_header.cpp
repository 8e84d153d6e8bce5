#include "core/portal/av1_sequence_header.hpp"

#include <algorithm>
#include <cstddef>

namespace marlin::portal {

namespace {

// Fields of a header, most significant bit first. A read past the end
// gives 0 and marks the whole read as cut short.
class Bits {
public:
    explicit Bits(std::string_view bytes) noexcept : bytes_(bytes) {}

    std::uint32_t read(unsigned count) noexcept {
        std::uint32_t value = 0;
        for (unsigned k = 0; k < count; ++k) {
            if (at_ / 8 >= bytes_.size()) {
                cut_short_ = true;
                return 0;
            }
            const auto byte = static_cast<unsigned char>(bytes_[at_ / 8]);
            value = value << 1 | ((byte >> (7 - at_ % 8)) & 1U);
            ++at_;
        }
        return value;
    }

    bool flag() noexcept { return read(1) != 0; }

    // A count of leading zero bits, then as many bits of value.
    void skip_variable_length() noexcept {
        unsigned zeros = 0;
        while (!cut_short_ && !flag()) ++zeros;
        if (zeros < 32) read(zeros);
    }

    bool cut_short() const noexcept { return cut_short_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool cut_short_ = false;
};

constexpr std::uint32_t kSequenceHeaderObu = 1;
constexpr std::uint32_t kLevelsWithoutTier = 7;

// Everything before the frame size is skipped field by field, since the
// optional timing, decoder model and operating point fields move it.
std::optional<Av1FrameSize> read_sequence_header(std::string_view payload) noexcept {
    Bits bits(payload);
    bits.read(3);  // profile
    bits.read(1);  // still picture
    if (bits.flag()) {
        bits.read(5);  // the one level of a reduced header
    } else {
        bool decoder_model = false;
        unsigned buffer_delay_bits = 0;
        if (bits.flag()) {  // timing info
            bits.read(32);
            bits.read(32);
            if (bits.flag()) bits.skip_variable_length();  // ticks per picture
            decoder_model = bits.flag();
            if (decoder_model) {
                buffer_delay_bits = bits.read(5) + 1;
                bits.read(32);
                bits.read(5);
                bits.read(5);
            }
        }
        const bool initial_display_delay = bits.flag();
        const unsigned operating_points = bits.read(5) + 1;
        for (unsigned point = 0; point < operating_points && !bits.cut_short(); ++point) {
            bits.read(12);
            if (bits.read(5) > kLevelsWithoutTier) bits.read(1);
            if (decoder_model && bits.flag()) {
                bits.read(buffer_delay_bits);
                bits.read(buffer_delay_bits);
                bits.read(1);
            }
            if (initial_display_delay && bits.flag()) bits.read(4);
        }
    }
    const unsigned width_bits = bits.read(4) + 1;
    const unsigned height_bits = bits.read(4) + 1;
    const std::uint64_t width = std::uint64_t{bits.read(width_bits)} + 1;
    const std::uint64_t height = std::uint64_t{bits.read(height_bits)} + 1;
    if (bits.cut_short()) return std::nullopt;
    return Av1FrameSize{width, height};
}

// Seven bits a byte, least significant group first, in at most eight bytes.
bool read_leb128(std::string_view b, std::size_t& i, std::uint64_t& value) noexcept {
    value = 0;
    for (unsigned k = 0; k < 8; ++k) {
        if (i >= b.size()) return false;
        const auto byte = static_cast<unsigned char>(b[i++]);
        value |= std::uint64_t{byte & 0x7fU} << (7 * k);
        if ((byte & 0x80U) == 0) return true;
    }
    return false;
}

}  // namespace

std::optional<Av1FrameSize> read_av1_max_frame_size(std::string_view obus) noexcept {
    std::optional<Av1FrameSize> largest;
    while (!obus.empty()) {
        const auto header = static_cast<unsigned char>(obus[0]);
        if ((header & 0x80U) != 0) return std::nullopt;  // the forbidden bit
        const std::uint32_t type = (header >> 3) & 0xfU;
        std::size_t i = (header & 0x04U) != 0 ? 2 : 1;  // with its extension byte
        if (i > obus.size()) return std::nullopt;
        std::uint64_t size = obus.size() - i;
        if ((header & 0x02U) != 0 && !read_leb128(obus, i, size)) return std::nullopt;
        if (size > obus.size() - i) return std::nullopt;
        if (type == kSequenceHeaderObu) {
            const auto frame = read_sequence_header(obus.substr(i, static_cast<std::size_t>(size)));
            if (!frame) return std::nullopt;
            largest = Av1FrameSize{std::max(largest ? largest->width : 0, frame->width),
                                   std::max(largest ? largest->height : 0, frame->height)};
        }
        obus.remove_prefix(i + static_cast<std::size_t>(size));
    }
    return largest;
}

}  // namespace marlin::portal
