/*
 * Turns minisign key and signature texts into fixed-size structs and checks a message against
 * them. The Base64-file readers decode the outer layer and pass the result to the file readers,
 * which split it into lines, decode the binary ones and check sizes before copying fields out.
 * minisign_verify then works on the parsed structs alone, and it succeeds only when both the
 * message signature and the trusted comment's signature hold. Every refusal comes back as a fixed
 * error text.
 */
#include "core/crypto/minisign.hpp"

#include <algorithm>
#include <vector>

#include "core/crypto/base64.hpp"
#include "core/crypto/blake2b.hpp"

namespace marlin::crypto {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits into exactly `count` lines; anything after them must be empty
// lines.
bool split_lines(std::string_view text, std::size_t count, std::vector<std::string_view>& lines) {
    lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Without a closing newline the last line runs to the end of the text, and `next` lands
        // there too, which ends the loop.
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Only one "\r" is dropped; a second one stays in the line and makes a Base64 line fail to
        // decode.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (lines.size() < count) {
            lines.push_back(line);
        } else if (!line.empty()) {
            return false;
        }
        start = next;
    }
    return lines.size() == count;
}

// Does no bounds check: the caller must already know that `bytes` holds at least `offset` + N
// bytes.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

}  // namespace

Expected<MinisignPublicKey> MinisignPublicKey::from_key_line(std::string_view line) {
    const auto bytes = base64_decode(line);
    // Exactly 42 bytes: the algorithm at 0, the key id at 2 and the key at 10. The fixed offsets
    // below rely on this check.
    if (!bytes || bytes->size() != 2 + 8 + 32) {
        return fail("malformed minisign public key");
    }
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail("unsupported minisign key algorithm");
    }
    MinisignPublicKey key;
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 10);
    // Refusing an unfit key here means a parsed key has passed the point check before it reaches
    // minisign_verify.
    if (!ed25519_public_key_valid(key.key)) {
        return fail("invalid minisign public key");
    }
    return key;
}

Expected<MinisignPublicKey> MinisignPublicKey::from_file_text(std::string_view text) {
    std::vector<std::string_view> lines;
    if (!split_lines(text, 2, lines) || !lines[0].starts_with(kUntrustedPrefix)) {
        return fail("malformed minisign public key");
    }
    return from_key_line(lines[1]);
}

Expected<MinisignPublicKey> MinisignPublicKey::from_base64_file(std::string_view text) {
    const auto file = base64_decode_to_string(text);
    if (!file) {
        return fail("malformed minisign public key");
    }
    // The lines point into `file`, which lives until this call returns; the key it yields holds
    // copies.
    return from_file_text(*file);
}

Expected<MinisignSignature> MinisignSignature::from_file_text(std::string_view text) {
    std::vector<std::string_view> lines;
    if (!split_lines(text, 4, lines) || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return fail("malformed minisign signature");
    }
    const auto main = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // The main line decodes to 74 bytes, with the signature at offset 10; the global signature
    // stands alone in its 64.
    if (!main || main->size() != 2 + 8 + 64 || !global || global->size() != 64) {
        return fail("malformed minisign signature");
    }
    MinisignSignature signature;
    // The two algorithms differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if ((*main)[0] == 'E' && (*main)[1] == 'd') {
        signature.algorithm = MinisignAlgorithm::legacy;
    } else if ((*main)[0] == 'E' && (*main)[1] == 'D') {
        signature.algorithm = MinisignAlgorithm::prehashed;
    } else {
        return fail("unsupported minisign signature algorithm");
    }
    copy_into(signature.key_id, *main, 2);
    copy_into(signature.signature, *main, 10);
    copy_into(signature.global_signature, *global, 0);
    // Copied into owned strings, since the views end with the input text. minisign_verify does not
    // cover this comment, unlike the trusted one.
    signature.untrusted_comment.assign(lines[0].substr(kUntrustedPrefix.size()));
    signature.trusted_comment.assign(lines[2].substr(kTrustedPrefix.size()));
    return signature;
}

Expected<MinisignSignature> MinisignSignature::from_base64_file(std::string_view text) {
    const auto file = base64_decode_to_string(text);
    if (!file) {
        return fail("malformed minisign signature");
    }
    return from_file_text(*file);
}

Expected<void> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature, ByteView message,
                               LegacySignatures legacy) {
    // The id is only a label that tells a wrong key from a bad signature; the proof comes from the
    // checks below.
    if (signature.key_id != key.key_id) {
        return fail("signature made with another key");
    }
    // Starts as false, so an algorithm value that matches no case is refused.
    bool valid = false;
    switch (signature.algorithm) {
        case MinisignAlgorithm::legacy:
            if (legacy == LegacySignatures::refuse) {
                return fail("legacy minisign signature refused");
            }
            valid = ed25519_verify(key.key, message, signature.signature);
            break;
        case MinisignAlgorithm::prehashed: {
            const Blake2b512Digest digest = blake2b_512(message);
            // The 64 raw digest bytes, not their hex text, are the message Ed25519 checks.
            valid = ed25519_verify(key.key, digest, signature.signature);
            break;
        }
    }
    if (!valid) {
        return fail("signature verification failed");
    }
    // Rebuilds the signed bytes in their fixed order, signature first: a 10-byte comment gives 74
    // bytes. The "trusted comment: " prefix is not part of them, and the parser has already cut it
    // off.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    const ByteView comment = as_bytes(signature.trusted_comment);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (!ed25519_verify(key.key, signed_comment, signature.global_signature)) {
        return fail("trusted comment signature verification failed");
    }
    return {};
}

}  // namespace marlin::crypto
