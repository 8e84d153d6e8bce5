// Manifests as the update channel publishes them, built and signed by the
// test with an Ed25519 key pair made at test time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/ed25519.hpp"
#include "core/models/manifest_records.hpp"

namespace marlin::test_support {

class TestSigningKey {
public:
    using Seed = std::array<std::uint8_t, 32>;

    // A fresh random key pair.
    TestSigningKey();
    // The key pair of `seed`, the same every time.
    explicit TestSigningKey(const Seed& seed);
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    const crypto::Ed25519PublicKey& public_key() const noexcept { return public_; }
    // The deployment's form: 64 lower-case hexadecimal digits and a line feed.
    std::string key_text() const;
    // The raw 64-byte detached signature of exactly `message`.
    std::string sign(std::string_view message) const;
    // What the pair is made from; a secret.
    Seed seed() const;

private:
    crypto::Ed25519PublicKey public_{};
    std::array<std::uint8_t, 64> secret_{};
};

// A distinct lower-case digest text for each `n`.
std::string digest_text(std::uint64_t n);

// One file entry with a digest of its own.
models::Entry manifest_file(std::string path, std::uint64_t size = 1);

// The manifest's JSON text: the object form, keys in declaration order,
// optional forms only when present, "exclusions" and "obsolete" only when
// not empty.
std::string manifest_json(const models::Manifest& manifest);

// A valid manifest to start a case from: version "1.2.3", a fixed
// created_at, the files given.
models::Manifest sample_manifest(std::vector<models::Entry> files = {manifest_file("system/l2.exe", 10),
                                                                     manifest_file("data/a.txt", 3)});

struct SignedManifest {
    std::string bytes;
    std::string signature;
};

SignedManifest sign_manifest(const TestSigningKey& key, const models::Manifest& manifest);

}  // namespace marlin::test_support
