// The hash of the embedded-file index. The table generator and the lookup
// must agree on it exactly, so both include this one definition.
#pragma once

#include <cstdint>
#include <string_view>

namespace marlin::config {

// FNV-1a over the key's bytes, started from a seed that the generator picks
// so that no two keys of a table share a slot.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    // Final mix, so that the low bits (the slot) depend on every byte.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

}  // namespace marlin::config
