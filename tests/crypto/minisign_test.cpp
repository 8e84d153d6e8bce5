/*
 * Checks how minisign key and signature files are read and how a signature is verified, with files
 * written by a small signer built on libsodium. The tests parse those files and then verify the
 * result, alter a field of it, or rebuild the text with a defect. Parsing and verification are
 * separate steps: malformed text must already fail in the parser, while altered fields are left
 * for minisign_verify to refuse.
 */
#include "core/crypto/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/base64.hpp"
#include "core/crypto/blake2b.hpp"

namespace marlin::crypto {
namespace {

// A signer that writes minisign files the way the format describes them.
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::array<std::uint8_t, 8> key_id;

    // The key pair is random for each signer, while the id is just a label chosen by the caller.
    // Two signers can therefore share an id and still have different keys, which the impostor case
    // relies on.
    explicit Signer(std::array<std::uint8_t, 8> id = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) : key_id(id) {
        crypto_sign_keypair(pk, sk);
    }

    // Signs exactly the bytes given; hashing the message first is up to the caller. The null
    // argument is the optional length output, not needed because a detached signature has a fixed
    // 64 bytes.
    std::vector<std::uint8_t> sign(ByteView message) const {
        std::vector<std::uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), sk);
        return signature;
    }

    std::string public_key_file() const {
        // Tag, id and key are 2 + 8 + 32 = 42 bytes, a multiple of three, so the Base64 line has
        // 56 characters and no padding.
        std::vector<std::uint8_t> line = {'E', 'd'};
        line.insert(line.end(), key_id.begin(), key_id.end());
        line.insert(line.end(), std::begin(pk), std::end(pk));
        return "untrusted comment: minisign public key 8877665544332211\n" + base64_encode(line) + "\n";
    }

    // prehashed decides what is signed, the BLAKE2b-512 digest or the message itself. A non-empty
    // algorithm replaces only the tag, so a file can carry genuine signatures under an unknown
    // label.
    std::string signature_file(std::string_view message, std::string_view trusted_comment, bool prehashed = true,
                               std::string_view algorithm = "") const {
        const std::vector<std::uint8_t> signature = prehashed ? sign(blake2b_512(message)) : sign(as_bytes(message));
        std::vector<std::uint8_t> line;
        const std::string_view tag = !algorithm.empty() ? algorithm : prehashed ? "ED" : "Ed";
        line.insert(line.end(), tag.begin(), tag.end());
        line.insert(line.end(), key_id.begin(), key_id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        // The second signature covers the first one followed by the trusted comment, without its
        // prefix or line end. This ties the comment to the file signature; the tag and the key id
        // are not covered.
        std::vector<std::uint8_t> global_input = signature;
        global_input.insert(global_input.end(), trusted_comment.begin(), trusted_comment.end());
        return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
               "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64_encode(sign(global_input)) + "\n";
    }
};

constexpr std::string_view kInstaller = "MZ installer bytes\x00\x01\x02 and more";
constexpr std::string_view kComment = "timestamp:1717171717\tfile:L2MarlinLauncher-0.2.0-x64-setup.exe\tversion:0.2.0";

// Goes through the text form, so the tests use a key as the parser returns it. On a parse failure
// the test is marked failed and a default key is returned, which avoids reading an empty result.
MinisignPublicKey key_of(const Signer& signer) {
    auto key = MinisignPublicKey::from_file_text(signer.public_key_file());
    EXPECT_TRUE(key.has_value());
    return key.value_or(MinisignPublicKey{});
}

MinisignSignature signature_of(const std::string& file) {
    auto signature = MinisignSignature::from_file_text(file);
    EXPECT_TRUE(signature.has_value()) << file;
    return signature.value_or(MinisignSignature{});
}

TEST(Minisign, ReadsTheConfiguredKeyForm) {
    const Signer signer;
    const std::string encoded = base64_encode(signer.public_key_file());
    EXPECT_EQ(encoded.size(), 152u);  // the one-line form of the setting
    const auto key = MinisignPublicKey::from_base64_file(encoded);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->key_id, signer.key_id);
    EXPECT_TRUE(std::equal(key->key.begin(), key->key.end(), std::begin(signer.pk)));

    const std::string file = signer.public_key_file();
    const std::string line = file.substr(file.find('\n') + 1, 56);
    const auto from_line = MinisignPublicKey::from_key_line(line);
    ASSERT_TRUE(from_line.has_value());
    EXPECT_EQ(from_line->key, key->key);
}

TEST(Minisign, RefusesMalformedKeys) {
    const Signer signer;
    const std::string file = signer.public_key_file();
    const std::string line = file.substr(file.find('\n') + 1, 56);
    std::vector<std::uint8_t> weak = {'E', 'd', 1, 2, 3, 4, 5, 6, 7, 8, 1};  // identity point
    // The first 11 bytes are tag, id and the low byte of y = 1; the zeros bring the line to the
    // full 42 bytes, so its length gives no reason to refuse it and the key itself must.
    weak.resize(42, 0);
    std::vector<std::uint8_t> other_algorithm = *base64_decode(line);
    other_algorithm[1] = 'D';
    // The short key loses four characters, which leaves valid Base64 of 39 bytes, so it is the
    // length that has to give it away.
    for (const std::string& text : {
             std::string("untrusted comment: x\n"),
             line + "\n",                                       // comment line missing
             "comment: x\n" + line + "\n",                      // wrong prefix
             "untrusted comment: x\n" + line + "=\n",           // bad base64
             "untrusted comment: x\n" + line.substr(4) + "\n",  // short key
             "untrusted comment: x\n" + base64_encode(weak) + "\n",
             "untrusted comment: x\n" + base64_encode(other_algorithm) + "\n",
             file + "extra line\n",
         }) {
        EXPECT_FALSE(MinisignPublicKey::from_file_text(text).has_value()) << text;
    }
    EXPECT_FALSE(MinisignPublicKey::from_base64_file(base64_encode(file) + "=").has_value());
    // Line ends in CRLF and a missing final line end are accepted.
    std::string crlf = file;
    crlf.insert(crlf.find('\n'), "\r");
    EXPECT_TRUE(MinisignPublicKey::from_file_text(crlf).has_value());
    EXPECT_TRUE(MinisignPublicKey::from_file_text(file.substr(0, file.size() - 1)).has_value());
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
    const Signer signer;
    const MinisignPublicKey key = key_of(signer);

    const MinisignSignature prehashed = signature_of(signer.signature_file(kInstaller, kComment));
    EXPECT_EQ(prehashed.algorithm, MinisignAlgorithm::prehashed);
    EXPECT_EQ(prehashed.trusted_comment, kComment);
    EXPECT_EQ(prehashed.untrusted_comment, "signature from minisign secret key");
    EXPECT_TRUE(minisign_verify(key, prehashed, as_bytes(kInstaller)).has_value());
    // Refusing legacy signatures must not affect prehashed ones. The option matters for the legacy
    // case below, where the default accepts the same signature that refuse rejects.
    EXPECT_TRUE(minisign_verify(key, prehashed, as_bytes(kInstaller), LegacySignatures::refuse).has_value());

    const MinisignSignature legacy = signature_of(signer.signature_file(kInstaller, kComment, false));
    EXPECT_EQ(legacy.algorithm, MinisignAlgorithm::legacy);
    EXPECT_TRUE(minisign_verify(key, legacy, as_bytes(kInstaller)).has_value());
    EXPECT_FALSE(minisign_verify(key, legacy, as_bytes(kInstaller), LegacySignatures::refuse).has_value());

    // The form a release document carries: Base64 of the whole file.
    const auto from_document =
        MinisignSignature::from_base64_file(base64_encode(signer.signature_file(kInstaller, kComment)));
    ASSERT_TRUE(from_document.has_value());
    EXPECT_TRUE(minisign_verify(key, *from_document, as_bytes(kInstaller)).has_value());
}

TEST(Minisign, RefusesTamperingAndOtherKeys) {
    const Signer signer;
    const MinisignPublicKey key = key_of(signer);
    const MinisignSignature good = signature_of(signer.signature_file(kInstaller, kComment));

    std::string changed(kInstaller);
    changed.back() ^= 0x01;
    EXPECT_FALSE(minisign_verify(key, good, as_bytes(changed)).has_value());
    EXPECT_FALSE(minisign_verify(key, good, as_bytes(kInstaller.substr(1))).has_value());

    // The file signature is still genuine here; what no longer fits is the global signature, since
    // it was made over the old comment.
    MinisignSignature other_comment = good;
    other_comment.trusted_comment = "timestamp:1717171717\tfile:L2MarlinLauncher-0.2.0-x64-setup.exe\tversion:9.9.9";
    EXPECT_FALSE(minisign_verify(key, other_comment, as_bytes(kInstaller)).has_value());

    MinisignSignature bad_global = good;
    bad_global.global_signature[5] ^= 0x20;
    EXPECT_FALSE(minisign_verify(key, bad_global, as_bytes(kInstaller)).has_value());

    // The id is covered by neither signature, so both would still verify and only the comparison
    // of ids can refuse this. The exact message is checked to prove that reason.
    MinisignSignature other_id = good;
    other_id.key_id[0] ^= 0xff;
    const auto refused = minisign_verify(key, other_id, as_bytes(kInstaller));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "signature made with another key");

    // Another key that claims the same key id.
    const Signer impostor(signer.key_id);
    const MinisignSignature forged = signature_of(impostor.signature_file(kInstaller, kComment));
    EXPECT_FALSE(minisign_verify(key, forged, as_bytes(kInstaller)).has_value());

    // A legacy signature relabelled as prehashed (and the reverse) fails.
    MinisignSignature relabelled = signature_of(signer.signature_file(kInstaller, kComment, false));
    // The label decides which bytes are checked: relabelled, a signature over the raw message is
    // held against the BLAKE2b digest, and the other way round below.
    relabelled.algorithm = MinisignAlgorithm::prehashed;
    EXPECT_FALSE(minisign_verify(key, relabelled, as_bytes(kInstaller)).has_value());
    relabelled = good;
    relabelled.algorithm = MinisignAlgorithm::legacy;
    EXPECT_FALSE(minisign_verify(key, relabelled, as_bytes(kInstaller)).has_value());
}

TEST(Minisign, RefusesMalformedSignatureFiles) {
    const Signer signer;
    const std::string file = signer.signature_file(kInstaller, kComment);
    std::vector<std::string> lines;
    // Each line of the file ends in a line feed, so find succeeds every time and start finishes at
    // the file size.
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u);
    const auto join = [](std::initializer_list<std::string> parts) {
        std::string out;
        for (const std::string& part : parts) {
            out += part + "\n";
        }
        return out;
    };
    // The defects include missing, misnamed, damaged and surplus lines and an unknown tag. Cutting
    // four characters off the last line leaves valid Base64 of 61 bytes in place of 64, which only
    // a length check can notice.
    for (const std::string& text : {
             join({lines[0], lines[1], lines[2]}),
             join({lines[1], lines[2], lines[3]}),
             join({"untrusted: x", lines[1], lines[2], lines[3]}),
             join({lines[0], lines[1], "trusted_comment: x", lines[3]}),
             join({lines[0], lines[1], "untrusted comment: x", lines[3]}),
             join({lines[0], lines[1] + " ", lines[2], lines[3]}),
             join({lines[0], lines[1].substr(0, 96) + "====", lines[2], lines[3]}),
             join({lines[0], lines[1], lines[2], lines[3].substr(4)}),
             join({lines[0], lines[1], lines[2], lines[3], "more"}),
             join({lines[0], base64_encode(signer.signature_file(kInstaller, kComment)), lines[2], lines[3]}),
             signer.signature_file(kInstaller, kComment, true, "EX"),
             std::string(),
         }) {
        EXPECT_FALSE(MinisignSignature::from_file_text(text).has_value()) << text;
    }
    EXPECT_FALSE(MinisignSignature::from_base64_file("not base64!").has_value());
    // The text above fails as Base64; this one decodes but holds only a comment line.
    EXPECT_FALSE(MinisignSignature::from_base64_file(base64_encode("untrusted comment: x\n")).has_value());

    // CRLF line ends and trailing empty lines are accepted; the trusted
    // comment keeps no "\r".
    std::string crlf;
    for (const std::string& line : lines) {
        crlf += line + "\r\n";
    }
    // Two empty lines follow, one ending in CRLF and one in LF. Surplus lines are tolerated only
    // when empty: the case with "more" above must fail.
    const auto read = MinisignSignature::from_file_text(crlf + "\r\n\n");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->trusted_comment, kComment);
    EXPECT_TRUE(minisign_verify(key_of(signer), *read, as_bytes(kInstaller)).has_value());
}

}  // namespace
}  // namespace marlin::crypto
