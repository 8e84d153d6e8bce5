/*
 * Loads the demo's certificates and its two signing keys, or makes them. Both public entry points
 * run the same three steps, and one flag decides what missing material means: generate and store
 * it, or throw. Each step tries the stored files first, so a second run gets the same keys as the
 * first. Secret texts pass through strings that are wiped once they have been decoded or written.
 */
#include "demo_keys.hpp"

#include <chrono>
#include <stdexcept>

#include "core/crypto/hex.hpp"
#include "core/crypto/random.hpp"
#include "core/text/wipe.hpp"
#include "demo_files.hpp"

namespace marlin::demo {
namespace {

constexpr std::chrono::seconds kCertificateValidity = std::chrono::hours(24 * 365);
// With certificates made for 365 days, an init from about day 358 on replaces them.
constexpr std::chrono::seconds kRenewalMargin = std::chrono::hours(24 * 7);

// Takes the text by value to have a copy of its own to trim and wipe. Trailing line ends are
// dropped, because the stored form ends in a line feed.
template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string text, const std::filesystem::path& file) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::array<std::uint8_t, N> out{};
    const bool ok = crypto::from_hex(text, out, crypto::HexCase::any);
    // Wiped before the result is looked at, so that a damaged key does not stay in this copy when
    // the function throws.
    wipe_text(text);
    if (!ok) throw std::runtime_error("damaged key file " + file.string());
    return out;
}

template <std::size_t N>
std::string hex_text(const std::array<std::uint8_t, N>& bytes) {
    return crypto::to_hex(bytes) + "\n";
}

std::unique_ptr<test::TestCa> prepare_ca(const DemoFolder& folder, bool create) {
    auto ca_certificate = read_if_present(folder.ca_certificate());
    auto ca_key = read_if_present(folder.ca_key());
    auto server_certificate = read_if_present(folder.server_certificate());
    auto server_key = read_if_present(folder.server_key());
    // The four files count only as a set: if one is missing, init makes all of them again, since a
    // certificate is of no use with another pair's key.
    if (ca_certificate && ca_key && server_certificate && server_key) {
        auto ca =
            std::make_unique<test::TestCa>(test::TestCaPem{*ca_certificate, *ca_key, *server_certificate, *server_key});
        // Without `create` the remaining validity is not looked at; renewal is left to init.
        if (!create || ca->valid_for(kRenewalMargin)) return ca;
    }
    if (!create) throw std::runtime_error("no CA in " + folder.root.string() + ": run init first");
    auto ca = std::make_unique<test::TestCa>(server_names(), kCertificateValidity);
    const test::TestCaPem pem = ca->pem();
    write_secret(folder.ca_key(), pem.ca_key);
    write_secret(folder.server_key(), pem.server_key);
    write_file(folder.server_certificate(), pem.server_certificate);
    write_file(folder.ca_certificate(), pem.ca_certificate);
    return ca;
}

std::unique_ptr<test_support::TestSigningKey> prepare_manifest_key(const DemoFolder& folder, bool create) {
    // The seed alone brings the key back. The public key file is written along with a new key and
    // is not read here.
    if (auto seed = read_if_present(folder.manifest_seed())) {
        return std::make_unique<test_support::TestSigningKey>(hex_array<32>(std::move(*seed), folder.manifest_seed()));
    }
    if (!create) throw std::runtime_error("no manifest key in " + folder.root.string() + ": run init first");
    auto key = std::make_unique<test_support::TestSigningKey>();
    write_secret(folder.manifest_seed(), hex_text(key->seed()));
    write_file(folder.manifest_public_key(), key->key_text());
    return key;
}

// The seed file holds the key id and the seed, one per line.
std::unique_ptr<test_support::MinisignSigner> prepare_release_key(const DemoFolder& folder, bool create) {
    if (auto text = read_if_present(folder.release_seed())) {
        // The first line is 16 hex digits for the 8-byte id and the second 64 digits for the
        // 32-byte seed. A text without a line feed cannot hold both.
        const std::size_t line = text->find('\n');
        if (line == std::string::npos) throw std::runtime_error("damaged key file " + folder.release_seed().string());
        const auto id = hex_array<8>(text->substr(0, line), folder.release_seed());
        const auto seed = hex_array<32>(text->substr(line + 1), folder.release_seed());
        wipe_text(*text);
        return std::make_unique<test_support::MinisignSigner>(id, seed);
    }
    if (!create) throw std::runtime_error("no release key in " + folder.root.string() + ": run init first");
    const auto id = crypto::random_array<8>();
    auto signer = std::make_unique<test_support::MinisignSigner>(id, crypto::random_array<32>());
    std::string secret = hex_text(id) + hex_text(signer->seed());
    write_secret(folder.release_seed(), secret);
    wipe_text(secret);
    write_file(folder.release_public_key(), signer->public_key_file());
    return signer;
}

DemoKeys keys(const DemoFolder& folder, bool create) {
    DemoKeys out;
    out.ca = prepare_ca(folder, create);
    out.manifest = prepare_manifest_key(folder, create);
    out.release = prepare_release_key(folder, create);
    return out;
}

}  // namespace

std::vector<std::string> server_names() { return {"localhost", std::string(kStorageHost), "127.0.0.1", "::1"}; }

DemoKeys prepare_keys(const DemoFolder& folder) { return keys(folder, true); }

DemoKeys read_keys(const DemoFolder& folder) { return keys(folder, false); }

}  // namespace marlin::demo
