#include "core/crypto/sha256.hpp"

#include <openssl/evp.h>

#include <new>
#include <utility>

namespace marlin::crypto {
namespace {

// Fetched once: an implicit fetch on every initialisation costs a lookup
// per file.
const EVP_MD* sha256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// OpenSSL's SHA-256 fails only when memory runs out (or the library is
// unusable), so its failures are reported the way the language reports
// exhausted memory.
void check(int ok) {
    if (ok != 1) {
        throw std::bad_alloc();
    }
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || sha256_md() == nullptr) {
        EVP_MD_CTX_free(ctx_);
        throw std::bad_alloc();
    }
    reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
    }
    return *this;
}

void Sha256::reset() { check(EVP_DigestInit_ex(ctx_, sha256_md(), nullptr)); }

void Sha256::update(ByteView bytes) {
    if (!bytes.empty()) {
        check(EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()));
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(ctx_, digest.data(), &length));
    reset();
    return digest;
}

Sha256Digest sha256(ByteView bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256_md(), nullptr));
    return digest;
}

bool is_sha256_hex(std::string_view text, HexCase letters) noexcept { return is_hex(text, 64, letters); }

}  // namespace marlin::crypto
