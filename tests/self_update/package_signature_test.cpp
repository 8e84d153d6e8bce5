/*
 * Checks when an installer's minisign signature is accepted. A test signer makes the signatures,
 * and verify_installer_signature gets them with the public key, the installer bytes, the expected
 * version and a flag that says whether the trusted comment must name that version. The tests cover
 * accepted comment forms, then signatures with one thing wrong, then build parts and the flag
 * switched off.
 */
#include "core/self_update/package_signature.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/minisign_signer.hpp"

namespace marlin::self_update {
namespace {

using test_support::MinisignSigner;
using test_support::SignatureFlaw;
using test_support::SignatureFormat;

constexpr std::string_view kInstaller = "#!/bin/sh\necho installer\n\x00\x01\x02";

// Reads the key from the signer's public key text, so the parser of that format is used as well.
// The text must parse, because the result is dereferenced at once.
crypto::MinisignPublicKey key_of(const MinisignSigner& signer) {
    return *crypto::MinisignPublicKey::from_base64_file(signer.public_key_setting());
}

const text::SemanticVersion kV020 = *text::SemanticVersion::parse("0.2.0");

TEST(PackageSignature, AcceptsBothFormatsWithTheSignedVersion) {
    const MinisignSigner signer;
    // Two formats with five comments give ten signatures. Fields are separated by tabs and the
    // version field may stand anywhere among them. Leading v letters are dropped, so vv0.2.0
    // counts as 0.2.0, and the later 9.9.9 is not looked at.
    for (const SignatureFormat format : {SignatureFormat::prehashed, SignatureFormat::legacy}) {
        for (std::string_view comment : {
                 "timestamp:1\tfile:x.exe\tversion:0.2.0",
                 "version:0.2.0",
                 "version:v0.2.0",
                 "version:vv0.2.0\tversion:9.9.9",  // the first version field counts
                 "file:x\tversion:0.2.0\tother:1",
             }) {
            const std::string signature = signer.signature_text(kInstaller, comment, format);
            EXPECT_TRUE(
                verify_installer_signature(key_of(signer), signature, crypto::as_bytes(kInstaller), kV020, true))
                << comment;
        }
    }
}

TEST(PackageSignature, RefusesEveryBrokenSignature) {
    const MinisignSigner signer;
    const MinisignSigner other;
    const std::string comment = test_support::release_trusted_comment("0.2.0");
    struct Case {
        std::string signature;
        std::string_view why;
    };
    // The first eight entries carry a flaw made by the signer, the next five use a wrong key or a
    // text that is not a sound Base64 signature file, and the last six are properly signed but
    // their comment does not name 0.2.0. That last group fails on the version alone and so depends
    // on the final argument being true. The entry with the same key id shows that a matching id is
    // not enough without the matching key.
    std::vector<Case> cases = {
        {signer.signature_text(kInstaller, comment, SignatureFormat::prehashed, SignatureFlaw::wrong_message),
         "message"},
        {signer.signature_text(kInstaller, comment, SignatureFormat::legacy, SignatureFlaw::wrong_message), "legacy"},
        {signer.signature_text(kInstaller, comment, SignatureFormat::prehashed, SignatureFlaw::other_key_id), "key id"},
        {signer.signature_text(kInstaller, comment, SignatureFormat::prehashed, SignatureFlaw::unknown_algorithm),
         "algorithm"},
        {signer.signature_text(kInstaller, comment, SignatureFormat::prehashed, SignatureFlaw::altered_trusted_comment),
         "comment changed"},
        {signer.signature_text(kInstaller, comment, SignatureFormat::prehashed, SignatureFlaw::broken_global_signature),
         "global"},
        {signer.signature_text(kInstaller, comment, SignatureFormat::prehashed,
                               SignatureFlaw::truncated_signature_line),
         "truncated"},
        {signer.signature_text(kInstaller, comment, SignatureFormat::prehashed, SignatureFlaw::missing_trusted_prefix),
         "prefix"},
        {MinisignSigner(signer.key_id()).signature_text(kInstaller, comment), "another key, same id"},
        {other.signature_text(kInstaller, comment), "another key"},
        {signer.signature_file(kInstaller, comment), "not Base64 of the file"},
        {signer.signature_text(kInstaller, comment) + "=", "bad Base64"},
        {"", "empty"},
        {signer.signature_text(kInstaller, "timestamp:1\tfile:x.exe"), "no version field"},
        {signer.signature_text(kInstaller, "version:0.2.1"), "another version"},
        {signer.signature_text(kInstaller, "version:0.2.0+b1"), "another build"},
        {signer.signature_text(kInstaller, "version: 0.2.0"), "space"},
        {signer.signature_text(kInstaller, "versions:0.2.0"), "another field"},
        {signer.signature_text(kInstaller, "version:"), "empty version"},
    };
    for (const Case& c : cases) {
        const auto verified =
            verify_installer_signature(key_of(signer), c.signature, crypto::as_bytes(kInstaller), kV020, true);
        ASSERT_FALSE(verified.has_value()) << c.why;
        // One code covers all these causes, so a caller cannot tell a wrong version from a wrong
        // key.
        EXPECT_EQ(verified.error().code, Code::LAUNCHER_UPDATE_SIGNATURE) << c.why;
    }
}

TEST(PackageSignature, ComparesNonVersionTextsAsTexts) {
    const MinisignSigner signer;
    // A release version with a build part must be signed with that part.
    const text::SemanticVersion built = *text::SemanticVersion::parse("0.2.0+b1");
    // Version ordering ignores build parts, so 0.2.0 and 0.2.0+b1 rank equal there. The signed
    // version is held to a stricter rule: it has to carry the same build part as the release.
    EXPECT_TRUE(verify_installer_signature(key_of(signer), signer.signature_text(kInstaller, "version:0.2.0+b1"),
                                           crypto::as_bytes(kInstaller), built, true));
    EXPECT_FALSE(verify_installer_signature(key_of(signer), signer.signature_text(kInstaller, "version:0.2.0"),
                                            crypto::as_bytes(kInstaller), built, true));
    // Without the version requirement only the signature counts.
    EXPECT_TRUE(verify_installer_signature(key_of(signer), signer.signature_text(kInstaller, "no version"),
                                           crypto::as_bytes(kInstaller), kV020, false));
    // Signs the installer without its first byte. The signature is sound in itself but belongs to
    // other bytes, so it is refused even when no version is required.
    EXPECT_FALSE(verify_installer_signature(key_of(signer), signer.signature_text(kInstaller.substr(1), "no version"),
                                            crypto::as_bytes(kInstaller), kV020, false));
}

}  // namespace
}  // namespace marlin::self_update
