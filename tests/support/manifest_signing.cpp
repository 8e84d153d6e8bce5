/*
 * Builds manifests, writes them as JSON text and signs that text with an Ed25519 pair from
 * libsodium, either random or grown from a seed. sign_manifest joins the steps: manifest_json
 * produces the bytes, the key signs exactly those bytes, and both are returned together, so
 * reformatting the text afterwards breaks the signature. The digests in the sample entries are
 * derived from names, not from file contents.
 */
#include "manifest_signing.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "core/crypto/hex.hpp"
#include "core/crypto/sha256.hpp"
#include "core/crypto/sodium_init.hpp"
#include "core/json/writer.hpp"
#include "core/text/wipe.hpp"

namespace marlin::test_support {
namespace {

void write_stored(json::Writer& w, const models::Stored& s) {
    w.begin_object().field("size", s.size).field("sha256", s.sha256).end_object();
}

}  // namespace

TestSigningKey::TestSigningKey() {
    crypto::ensure_sodium();
    static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_SECRETKEYBYTES == 64);
    if (crypto_sign_keypair(public_.data(), secret_.data()) != 0) throw std::runtime_error("crypto_sign_keypair");
}

TestSigningKey::TestSigningKey(const Seed& seed) {
    crypto::ensure_sodium();
    if (crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data()) != 0) {
        throw std::runtime_error("crypto_sign_seed_keypair");
    }
}

TestSigningKey::Seed TestSigningKey::seed() const {
    Seed out{};
    // An Ed25519 secret key in libsodium holds the seed in its first 32 bytes, so the seed can be
    // read back even from a randomly made pair.
    crypto_sign_ed25519_sk_to_seed(out.data(), secret_.data());
    return out;
}

TestSigningKey::~TestSigningKey() { wipe_bytes(secret_.data(), secret_.size()); }

std::string TestSigningKey::key_text() const { return crypto::to_hex(public_) + "\n"; }

std::string TestSigningKey::sign(std::string_view message) const {
    // The buffer must have its full 64 bytes before the call, which writes through the raw
    // pointer. The length output is null because the size is fixed.
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_.data());
    return signature;
}

std::string digest_text(std::uint64_t n) { return crypto::sha256_hex("test digest " + std::to_string(n)); }

models::Entry manifest_file(std::string path, std::uint64_t size) {
    models::Entry entry;
    // The digest has to be taken before the next statement moves `path` away. It depends on the
    // path alone: entries with the same path but different sizes share a digest.
    entry.sha256 = digest_text(std::hash<std::string>{}(path));
    entry.path = std::move(path);
    entry.size = size;
    return entry;
}

std::string manifest_json(const models::Manifest& m) {
    std::string out;
    json::Writer w(out);
    w.begin_object().field("version", m.version).field("created_at", m.created_at).key("files").begin_array();
    for (const models::Entry& e : m.files) {
        w.begin_object().field("path", e.path).field("size", e.size).field("sha256", e.sha256);
        if (e.zstd) {
            w.key("zstd");
            write_stored(w, *e.zstd);
        }
        if (e.low) {
            w.key("low").begin_object().field("size", e.low->size).field("sha256", e.low->sha256);
            if (e.low->zstd) {
                w.key("zstd");
                write_stored(w, *e.low->zstd);
            }
            w.end_object();
        }
        w.end_object();
    }
    w.end_array();
    // An empty list leaves its key out, whereas "files" is written even when it is empty.
    if (!m.exclusions.empty()) w.field("exclusions", m.exclusions);
    if (!m.obsolete.empty()) w.field("obsolete", m.obsolete);
    w.end_object();
    return out;
}

models::Manifest sample_manifest(std::vector<models::Entry> files) {
    models::Manifest m;
    m.version = "1.2.3";
    m.created_at = "2024-05-01T12:00:00Z";
    m.files = std::move(files);
    return m;
}

SignedManifest sign_manifest(const TestSigningKey& key, const models::Manifest& manifest) {
    SignedManifest out;
    out.bytes = manifest_json(manifest);
    out.signature = key.sign(out.bytes);
    return out;
}

}  // namespace marlin::test_support
