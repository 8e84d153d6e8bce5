// SHA-256, streaming and in one call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/crypto/bytes.hpp"
#include "core/crypto/hex.hpp"

struct evp_md_ctx_st;

namespace marlin::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Streaming hasher over OpenSSL's EVP interface (which uses the CPU's SHA
// instructions). Movable, not copyable. After `finish` it starts over, so
// one hasher can serve many files. A moved-from hasher may only be assigned
// to or destroyed.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(ByteView bytes);
    void update(std::string_view bytes) { update(as_bytes(bytes)); }

    // The digest of everything given since the start, then a fresh start.
    Sha256Digest finish();

    // Drops what was given so far.
    void reset();

private:
    evp_md_ctx_st* ctx_ = nullptr;
};

Sha256Digest sha256(ByteView bytes);
inline Sha256Digest sha256(std::string_view bytes) { return sha256(as_bytes(bytes)); }

// The digest as 64 lower-case hexadecimal characters.
inline std::string sha256_hex(ByteView bytes) { return to_hex(sha256(bytes)); }
inline std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

// A digest text: exactly 64 hexadecimal characters. With `HexCase::lower`
// (the rule for manifest digests) an upper-case letter refuses the text.
bool is_sha256_hex(std::string_view text, HexCase letters = HexCase::lower) noexcept;

}  // namespace marlin::crypto
