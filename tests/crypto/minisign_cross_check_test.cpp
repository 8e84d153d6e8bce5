// The test signer and the verifier against the reference minisign command:
// files the signer writes must pass `minisign -V`, and files minisign writes
// must pass our verification. Skipped where the command is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/crypto/minisign.hpp"
#include "support/minisign_signer.hpp"
#include "support/temp_folder.hpp"

namespace marlin::crypto {
namespace {

using test_support::MinisignSigner;
using test_support::SignatureFlaw;
using test_support::SignatureFormat;

// command -v exits with 0 only when the shell finds the program; its output is dropped to keep it
// out of the test log.
bool have_minisign() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

// Runs a command line made only of paths inside the test's own folder.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()); }

// Single quotes make the shell take spaces and other special characters literally; this holds as
// long as the path has no single quote itself.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

constexpr std::string_view kMessage = "installer bytes \x01\x02\x03 for the cross-check";
constexpr std::string_view kTrustedComment = "timestamp:1717171717\tfile:setup.exe\tversion:0.2.0";

// One signer and one key file serve all cases; the signature file is written anew for each, so the
// cases differ only in format and flaw. Exit status 0 from minisign counts as acceptance.
TEST(MinisignCrossCheck, ReferenceCommandAcceptsTheTestSigner) {
    if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    const test_support::TempFolder folder;
    const MinisignSigner signer;
    const auto file = folder.write("setup.exe", kMessage);
    const auto key = folder.write("key.pub", signer.public_key_file());
    struct Case {
        SignatureFormat format;
        SignatureFlaw flaw;
        bool accepted;
    };
    for (const Case& c : {
             // The flawed cases show that the command really checks these files; without them,
             // exit status 0 for the first two would say little about the signer.
             Case{SignatureFormat::prehashed, SignatureFlaw::none, true},
             Case{SignatureFormat::legacy, SignatureFlaw::none, true},
             Case{SignatureFormat::prehashed, SignatureFlaw::wrong_message, false},
             Case{SignatureFormat::prehashed, SignatureFlaw::altered_trusted_comment, false},
             Case{SignatureFormat::prehashed, SignatureFlaw::broken_global_signature, false},
             Case{SignatureFormat::legacy, SignatureFlaw::other_key_id, false},
             Case{SignatureFormat::prehashed, SignatureFlaw::unknown_algorithm, false},
         }) {
        const auto signature =
            folder.write("setup.exe.minisig", signer.signature_file(kMessage, kTrustedComment, c.format, c.flaw));
        const int verified = run("minisign -V -p " + quoted(key) + " -x " + quoted(signature) + " -m " + quoted(file));
        EXPECT_EQ(verified == 0, c.accepted) << static_cast<int>(c.format) << "/" << static_cast<int>(c.flaw);
    }
    // The key line alone is what -P takes.
    folder.write("setup.exe.minisig", signer.signature_file(kMessage, kTrustedComment));
    // No -x here: minisign then looks for the message path plus ".minisig", which is why the
    // signature has this name. The file had to be rewritten with a valid signature, as the last
    // case above left one with an unknown algorithm.
    EXPECT_EQ(run("minisign -V -P " + signer.public_key_line() + " -m " + quoted(file)), 0);
}

TEST(MinisignCrossCheck, VerifierAcceptsWhatTheReferenceCommandSigns) {
    if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    const test_support::TempFolder folder;
    const auto file = folder.write("setup.exe", kMessage);
    const auto pub = folder / "key.pub";
    const auto sec = folder / "key.sec";
    // -W makes a key without a password. run connects standard input to /dev/null, so a password
    // prompt could not be answered.
    ASSERT_EQ(run("minisign -G -W -p " + quoted(pub) + " -s " + quoted(sec)), 0);
    const auto key = MinisignPublicKey::from_file_text(test_support::read_all(pub));
    ASSERT_TRUE(key.has_value());

    // The key pair is made once and signs in both formats. -l asks for the legacy one; -t replaces
    // the comment minisign would make up, so that the parsed value can be compared exactly.
    for (const bool legacy : {false, true}) {
        const auto sig = folder / (legacy ? "legacy.minisig" : "prehashed.minisig");
        ASSERT_EQ(run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(sec) + " -x " + quoted(sig) +
                      " -t 'version:0.2.0' -m " + quoted(file)),
                  0);
        const auto signature = MinisignSignature::from_file_text(test_support::read_all(sig));
        ASSERT_TRUE(signature.has_value()) << legacy;
        EXPECT_EQ(signature->algorithm, legacy ? MinisignAlgorithm::legacy : MinisignAlgorithm::prehashed);
        EXPECT_EQ(signature->trusted_comment, "version:0.2.0");
        EXPECT_TRUE(minisign_verify(*key, *signature, as_bytes(kMessage)).has_value()) << legacy;
        // Dropping the first byte shows that acceptance depends on the message and not just on a
        // well-formed file.
        EXPECT_FALSE(minisign_verify(*key, *signature, as_bytes(kMessage.substr(1))).has_value()) << legacy;
    }
}

}  // namespace
}  // namespace marlin::crypto
