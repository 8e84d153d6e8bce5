// The image header reader, over any bytes: the first byte picks where the
// file is cut, the rest is the file, and the part before the cut is read
// as well as the whole. The web view decodes a file as it arrives and
// keeps what it drew, so the whole never announces a smaller picture than
// a part of it did; and a GIF is never smaller than its logical screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/portal/image_header.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using marlin::portal::ImageHeader;
using marlin::portal::read_image_header;

std::uint64_t le16(std::string_view b, std::size_t i) {
    return static_cast<unsigned char>(b[i]) | static_cast<std::uint64_t>(static_cast<unsigned char>(b[i + 1])) << 8;
}

void check_screen(std::string_view file, const ImageHeader& header) {
    if (header.kind != ImageHeader::Kind::sized || !file.starts_with("GIF")) return;
    if (header.width < le16(file, 6) || header.height < le16(file, 8)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    marlin::fuzz::Input input(data, size);
    const std::size_t cut_per_256 = input.byte();
    const std::string_view file = input.rest();

    const ImageHeader whole = read_image_header(file);
    check_screen(file, whole);

    // A buffer of its own, as long as the part, so that a read past its end
    // is caught.
    const std::vector<char> part(file.begin(),
                                 file.begin() + static_cast<std::ptrdiff_t>(file.size() * cut_per_256 / 256));
    const ImageHeader first = read_image_header(std::string_view(part.data(), part.size()));
    check_screen(std::string_view(part.data(), part.size()), first);
    if (whole.kind == ImageHeader::Kind::sized && first.kind == ImageHeader::Kind::sized &&
        (whole.width < first.width || whole.height < first.height)) {
        std::abort();
    }
    return 0;
}
