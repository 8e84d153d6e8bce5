#include "core/crypto/base64.hpp"

#include <sodium.h>

#include "core/crypto/sodium_init.hpp"

namespace marlin::crypto {
namespace {

template <class Buffer>
std::optional<Buffer> decode(std::string_view text) {
    ensure_sodium();
    Buffer out(text.size() / 4 * 3 + 3, 0);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters to ignore; the whole text must be consumed, since
    // libsodium stops quietly at the first character outside the alphabet.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

}  // namespace

std::string base64_encode(ByteView bytes) {
    ensure_sodium();
    const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');  // the size counts the terminating NUL
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(size - 1);
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    return decode<std::vector<std::uint8_t>>(text);
}

std::optional<std::string> base64_decode_to_string(std::string_view text) { return decode<std::string>(text); }

}  // namespace marlin::crypto
