/*
 * Produces minisign key and signature files from an Ed25519 pair held in memory. signature_file
 * does the main work: it signs the message or its digest, packs that with the algorithm bytes and
 * key id, then signs the raw signature together with the trusted comment. A requested flaw is
 * applied at one chosen step, so the remaining parts stay consistent with each other. The setting
 * and text forms wrap a whole file in a further layer of Base64.
 */
#include "minisign_signer.hpp"

#include "core/crypto/base64.hpp"
#include "core/crypto/blake2b.hpp"
#include "core/crypto/sodium_init.hpp"

namespace marlin::test_support {

MinisignSigner::MinisignSigner(KeyId key_id) : key_id_(key_id) {
    crypto::ensure_sodium();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
}

MinisignSigner::MinisignSigner(KeyId key_id, std::uint8_t seed_byte)
    : MinisignSigner(key_id, [seed_byte] {
          // The one byte fills the whole seed: a seed_byte of 7 gives 32 bytes of 7, and so the
          // same pair on each run.
          Seed seed{};
          seed.fill(seed_byte);
          return seed;
      }()) {}

MinisignSigner::MinisignSigner(KeyId key_id, const Seed& seed) : key_id_(key_id) {
    crypto::ensure_sodium();
    crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
}

MinisignSigner::Seed MinisignSigner::seed() const {
    Seed out{};
    crypto_sign_ed25519_sk_to_seed(out.data(), secret_key_.data());
    return out;
}

std::string MinisignSigner::public_key_line() const {
    // The raw key line is 2 algorithm bytes, 8 key id bytes and 32 key bytes: 42 in all, which
    // Base64 turns into 56 characters without padding.
    std::string raw = "Ed";
    raw.append(key_id_.begin(), key_id_.end());
    raw.append(public_key_.begin(), public_key_.end());
    return crypto::base64_encode(raw);
}

std::string MinisignSigner::public_key_file() const {
    // minisign writes the key id in hexadecimal, little-endian.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string id;
    // Walking from the last byte to the first gives the little-endian reading: the default id 8e
    // 4a ... 90 1f is printed as 1F90...4A8E.
    for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) {
        id.push_back(kDigits[*it >> 4]);
        id.push_back(kDigits[*it & 0x0f]);
    }
    return "untrusted comment: minisign public key " + id + "\n" + public_key_line() + "\n";
}

std::string MinisignSigner::public_key_setting() const { return crypto::base64_encode(public_key_file()); }

std::string MinisignSigner::sign(std::string_view message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_key_.data());
    return signature;
}

std::string MinisignSigner::signature_file(std::string_view message, std::string_view trusted_comment,
                                           SignatureFormat format, SignatureFlaw flaw) const {
    const std::string signed_message =
        flaw == SignatureFlaw::wrong_message ? std::string(message) + "!" : std::string(message);
    std::string signature;
    if (format == SignatureFormat::prehashed) {
        const auto digest = crypto::blake2b_512(signed_message);
        signature = sign(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    } else {
        signature = sign(signed_message);
    }

    std::string line = format == SignatureFormat::prehashed ? "ED" : "Ed";
    if (flaw == SignatureFlaw::unknown_algorithm) line = "EX";
    KeyId id = key_id_;
    // Only the local copy changes, so the signer keeps its own id for later calls.
    if (flaw == SignatureFlaw::other_key_id) id[0] ^= 0xff;
    line.append(id.begin(), id.end());
    line += signature;
    std::string signature_line = crypto::base64_encode(line);
    // The line encodes 2 + 8 + 64 = 74 bytes as 100 characters. Cutting 8 leaves 92, still whole
    // groups of four, which decode to 69 bytes: valid Base64 that is too short.
    if (flaw == SignatureFlaw::truncated_signature_line) signature_line.resize(signature_line.size() - 8);

    // The global signature covers the 64 raw signature bytes and the comment without its prefix.
    // It is made before the comment is altered below, so an altered comment no longer matches it,
    // while a missing prefix leaves it valid.
    std::string global = sign(signature + std::string(trusted_comment));
    if (flaw == SignatureFlaw::broken_global_signature) global[7] ^= 0x04;
    const std::string written_comment = flaw == SignatureFlaw::altered_trusted_comment
                                            ? std::string(trusted_comment) + "\tx"
                                            : std::string(trusted_comment);
    const std::string prefix = flaw == SignatureFlaw::missing_trusted_prefix ? "" : "trusted comment: ";

    return "untrusted comment: signature from minisign secret key\n" + signature_line + "\n" + prefix +
           written_comment + "\n" + crypto::base64_encode(global) + "\n";
}

std::string MinisignSigner::signature_text(std::string_view message, std::string_view trusted_comment,
                                           SignatureFormat format, SignatureFlaw flaw) const {
    return crypto::base64_encode(signature_file(message, trusted_comment, format, flaw));
}

std::string release_trusted_comment(std::string_view version) {
    return "timestamp:1717171717\tfile:L2MarlinLauncher-" + std::string(version) +
           "-x64-setup.exe\tversion:" + std::string(version);
}

}  // namespace marlin::test_support
