// BLAKE2b-512 (unkeyed), the prehash of minisign signatures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/crypto/bytes.hpp"

namespace marlin::crypto {

using Blake2b512Digest = std::array<std::uint8_t, 64>;

// Streaming hasher; after `finish` it starts over.
class Blake2b512 {
public:
    Blake2b512();
    // Defined out of line, like the moves, because State is incomplete here and unique_ptr can
    // only delete a complete type.
    ~Blake2b512();
    Blake2b512(Blake2b512&&) noexcept;
    Blake2b512& operator=(Blake2b512&&) noexcept;
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;

    // Calls add up: "ab" and then "c" give the same digest as "abc" in one call.
    void update(ByteView bytes) noexcept;
    void update(std::string_view bytes) noexcept { update(as_bytes(bytes)); }
    Blake2b512Digest finish() noexcept;
    void reset() noexcept;

private:
    struct State;
    // Sole owner of the running hash; a move hands this pointer over, and copying is deleted.
    std::unique_ptr<State> state_;
};

Blake2b512Digest blake2b_512(ByteView bytes) noexcept;
inline Blake2b512Digest blake2b_512(std::string_view bytes) noexcept { return blake2b_512(as_bytes(bytes)); }

}  // namespace marlin::crypto
