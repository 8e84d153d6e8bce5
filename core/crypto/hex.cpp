#include "core/crypto/hex.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace marlin::crypto {
namespace {

constexpr int digit_value(char c, HexCase letters) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (letters == HexCase::any && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string to_hex(ByteView bytes) {
    // libsodium's encoder runs in constant time and ends the text with a
    // terminator, which is cut.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

bool from_hex(std::string_view text, std::span<std::uint8_t> out, HexCase letters) noexcept {
    if (text.size() != out.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = digit_value(text[2 * i], letters);
        const int low = digit_value(text[2 * i + 1], letters);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text, HexCase letters) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(text.size() / 2);
    if (!from_hex(text, out, letters)) {
        return std::nullopt;
    }
    return out;
}

bool is_hex(std::string_view text, std::size_t length, HexCase letters) noexcept {
    if (text.size() != length) {
        return false;
    }
    // Every character is looked up without a branch: digests are checked
    // by the hundred thousand, and their digits and letters come in no
    // order a branch could guess.
    static constexpr auto kKinds = [] {
        std::array<std::uint8_t, 256> table{};
        for (int c = 0; c < 256; ++c) {
            const int lower = digit_value(static_cast<char>(c), HexCase::lower) >= 0 ? 1 : 0;
            const int any = digit_value(static_cast<char>(c), HexCase::any) >= 0 ? 2 : 0;
            table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(lower | any);
        }
        return table;
    }();
    const std::uint8_t wanted = letters == HexCase::any ? 2 : 1;
    std::uint8_t all = wanted;
    for (const char c : text) all &= kKinds[static_cast<unsigned char>(c)];
    return all == wanted;
}

}  // namespace marlin::crypto
