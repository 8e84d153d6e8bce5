/*
 * Pins down which manifests verify_manifest accepts, which error code each fault gives and which
 * fault wins when there are two. Most tests start from a sound manifest, change it, and sign the
 * result with the shared key, so that the change gets past the signature check and meets the rule
 * under test. The signature and the JSON document have their own table, where bytes and signature
 * are chosen separately. Large lists show that the count limit and the order of faults hold with
 * many files, and the last test calls the small rules for stored forms and variants directly.
 */
#include "core/updater/manifest_verification.hpp"
#include "core/updater/staging_names.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/manifest_signing.hpp"

namespace marlin::updater {
namespace {

using models::Entry;
using models::Manifest;
using models::Stored;
using models::Variant;
using test_support::digest_text;
using test_support::manifest_file;
using test_support::sample_manifest;
using test_support::sign_manifest;
using test_support::TestSigningKey;

// Created on the first call and then shared by all tests here, so that signing and verifying use
// the same pair of keys.
const TestSigningKey& signing_key() {
    static const TestSigningKey kKey;
    return kKey;
}

// Signs the manifest after it was changed. With an older signature each fault would end as
// UPDATE_SIGNATURE and the later checks would never be reached.
Result<Manifest> verify_signed(const Manifest& m) {
    const auto signed_manifest = sign_manifest(signing_key(), m);
    return verify_manifest(signed_manifest.bytes, signed_manifest.signature, signing_key().public_key());
}

// Builds files that break no rule: the paths f/0, f/1 and so on are distinct and none lies inside
// another. The caller can then test the count, the total or a single planted fault on its own.
// With the default size of 1 even 100,000 files add up to only 100,000 bytes.
std::vector<Entry> numbered_files(std::size_t count, std::uint64_t size = 1) {
    std::vector<Entry> files;
    files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Entry e;
        e.path = "f/" + std::to_string(i);
        e.size = size;
        e.sha256 = digest_text(i);
        files.push_back(std::move(e));
    }
    return files;
}

// One fault per row, in the order the checks run; each row fails for its
// own reason only, and the "order" rows carry two faults to show which
// check comes first.
struct ManifestCase {
    std::string name;
    // Edits a fresh copy of the sample in place, before it is written out and signed.
    std::function<void(Manifest&)> change;
    std::string code;  // empty: passes
};

TEST(ManifestVerification, ChecksInOrder) {
    const ManifestCase cases[] = {
        {"the sample passes", [](Manifest&) {}, ""},
        // 4. version
        {"version of one character", [](Manifest& m) { m.version = "1"; }, ""},
        {"version of 64 bytes", [](Manifest& m) { m.version = std::string(64, 'v'); }, ""},
        {"version with . _ -", [](Manifest& m) { m.version = "2024.05_rc-1"; }, ""},
        {"empty version", [](Manifest& m) { m.version = ""; }, "UPDATE_MANIFEST"},
        {"version of 65 bytes", [](Manifest& m) { m.version = std::string(65, 'v'); }, "UPDATE_MANIFEST"},
        {"version starting with -", [](Manifest& m) { m.version = "-1"; }, "UPDATE_MANIFEST"},
        {"version starting with .", [](Manifest& m) { m.version = ".1"; }, "UPDATE_MANIFEST"},
        {"version with +", [](Manifest& m) { m.version = "1.0+build"; }, "UPDATE_MANIFEST"},
        {"version with non-ASCII", [](Manifest& m) { m.version = "1.\u00e9"; }, "UPDATE_MANIFEST"},
        // 5. counts
        {"10,000 obsolete",
         [](Manifest& m) {
             // The paths old/0 to old/9999 differ and do not nest, so only their number is tested.
             for (int i = 0; i < 10'000; ++i) m.obsolete.push_back("old/" + std::to_string(i));
         },
         ""},
        {"10,001 obsolete",
         [](Manifest& m) {
             // The comparison includes the limit itself, which makes 10,001 paths, one more than
             // allowed.
             for (int i = 0; i <= 10'000; ++i) m.obsolete.push_back("old/" + std::to_string(i));
         },
         "UPDATE_MANIFEST"},
        // 6. created_at
        {"created_at with offset", [](Manifest& m) { m.created_at = "2024-05-01T12:00:00.5+02:00"; }, ""},
        {"created_at with a space", [](Manifest& m) { m.created_at = "2024-05-01 12:00:00Z"; }, "UPDATE_MANIFEST"},
        {"created_at a date only", [](Manifest& m) { m.created_at = "2024-05-01"; }, "UPDATE_MANIFEST"},
        {"created_at 30 February", [](Manifest& m) { m.created_at = "2024-02-30T00:00:00Z"; }, "UPDATE_MANIFEST"},
        // 7. exclusion patterns
        {"256 patterns", [](Manifest& m) { m.exclusions.assign(256, "logs/**"); }, ""},
        {"257 patterns", [](Manifest& m) { m.exclusions.assign(257, "logs/**"); }, "UPDATE_PATH"},
        {"refused pattern", [](Manifest& m) { m.exclusions = {"a**"}; }, "UPDATE_PATH"},
        {"staging folder as a pattern", [](Manifest& m) { m.exclusions = {staging_path("**")}; }, ""},
        // 8a. file path rule
        {"file path with ..", [](Manifest& m) { m.files.push_back(manifest_file("a/../b")); }, "UPDATE_PATH"},
        {"file path under the staging folder",
         [](Manifest& m) { m.files.push_back(manifest_file(".Marlin-Update/x")); }, "UPDATE_PATH"},
        // 8b. excluded file
        {"excluded file", [](Manifest& m) { m.exclusions = {"**/A.TXT"}; }, "UPDATE_MANIFEST"},
        // 8c. digest text
        {"upper-case digest",
         [](Manifest& m) {
             // Only the letters a to f change, and the length stays 64, so the row shows that
             // digests must be in lower case. The cast to unsigned char is needed because
             // std::toupper is undefined for negative values other than EOF.
             for (char& c : m.files[0].sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         "UPDATE_MANIFEST"},
        {"63-character digest", [](Manifest& m) { m.files[0].sha256.pop_back(); }, "UPDATE_MANIFEST"},
        // 8d. size
        {"file of 16 GiB", [](Manifest& m) { m.files[0].size = 17'179'869'184; }, ""},
        {"file of 16 GiB + 1", [](Manifest& m) { m.files[0].size = 17'179'869'185; }, "UPDATE_MANIFEST"},
        // 8e. compressed form
        {"zstd of size 0", [](Manifest& m) { m.files[0].zstd = Stored{0, digest_text(7)}; }, "UPDATE_MANIFEST"},
        {"zstd of 16 GiB + 1", [](Manifest& m) { m.files[0].zstd = Stored{17'179'869'185, digest_text(7)}; },
         "UPDATE_MANIFEST"},
        {"zstd with a bad digest", [](Manifest& m) { m.files[0].zstd = Stored{5, "00"}; }, "UPDATE_MANIFEST"},
        {"zstd valid", [](Manifest& m) { m.files[0].zstd = Stored{17'179'869'184, digest_text(7)}; }, ""},
        // 8f. low-spec form
        {"low of size 0", [](Manifest& m) { m.files[0].low = Variant{0, digest_text(8), std::nullopt}; }, ""},
        {"low with a bad digest", [](Manifest& m) { m.files[0].low = Variant{3, "xyz", std::nullopt}; },
         "UPDATE_MANIFEST"},
        {"low of 16 GiB + 1", [](Manifest& m) { m.files[0].low = Variant{17'179'869'185, digest_text(8), {}}; },
         "UPDATE_MANIFEST"},
        {"low with zstd of size 0",
         [](Manifest& m) { m.files[0].low = Variant{3, digest_text(8), Stored{0, digest_text(9)}}; },
         "UPDATE_MANIFEST"},
        // 8h. duplicate keys
        {"paths differing in ASCII case", [](Manifest& m) { m.files.push_back(manifest_file("DATA/A.txt")); },
         "UPDATE_PATH"},
        {"paths differing in non-ASCII case",
         [](Manifest& m) {
             // Lower-casing is more than a letter-by-letter table: a capital sigma at the end of a
             // word becomes the final form. The first path therefore folds to the same key as the
             // second, and the two clash.
             m.files.push_back(manifest_file("\u00c4rger/\u03a3\u039f\u03a3"));
             m.files.push_back(manifest_file("\u00e4rger/\u03c3\u03bf\u03c2"));
         },
         "UPDATE_PATH"},
        {"final sigma differs from the medial one",
         [](Manifest& m) {
             // The capitals fold to a word that ends in the final sigma, while the second path
             // already ends in the medial one and keeps it. The keys differ, so both files may
             // stand in one manifest.
             m.files.push_back(manifest_file("\u03a3\u039f\u03a3"));
             m.files.push_back(manifest_file("\u03c3\u03bf\u03c3"));
         },
         ""},
        // 9. total
        {"total of exactly 1 TiB", [](Manifest& m) { m.files = numbered_files(64, 17'179'869'184); }, ""},
        {"total of 1 TiB + 1",
         [](Manifest& m) {
             // 64 files of 17,179,869,184 bytes are 1,099,511,627,776 bytes, exactly 1 TiB, which
             // is still allowed. The one byte added next goes over the limit.
             m.files = numbered_files(64, 17'179'869'184);
             m.files.push_back(manifest_file("one-more", 1));
         },
         "UPDATE_MANIFEST"},
        {"low and zstd sizes are not counted",
         [](Manifest& m) {
             // The plain sizes already fill the limit. If the compressed or the low-spec size were
             // added, either one would push the total 16 GiB over it and the row would fail.
             m.files = numbered_files(64, 17'179'869'184);
             m.files[0].zstd = Stored{17'179'869'184, digest_text(1)};
             m.files[0].low = Variant{17'179'869'184, digest_text(2), std::nullopt};
         },
         ""},
        // 10. obsolete paths
        {"obsolete path rule", [](Manifest& m) { m.obsolete = {"old/*.dll"}; }, "UPDATE_PATH"},
        {"obsolete excluded",
         [](Manifest& m) {
             // An obsolete path that an exclusion covers is a path error, whereas an excluded file
             // in the list of files gives UPDATE_MANIFEST.
             m.obsolete = {"logs/old.txt"};
             m.exclusions = {"logs/**"};
         },
         "UPDATE_PATH"},
        {"obsolete equal to a file's key", [](Manifest& m) { m.obsolete = {"Data/a.TXT"}; }, "UPDATE_PATH"},
        {"obsolete twice", [](Manifest& m) { m.obsolete = {"old/x", "OLD/X"}; }, "UPDATE_PATH"},
        // 11. nesting
        {"file inside another file", [](Manifest& m) { m.files.push_back(manifest_file("data/a.txt/b")); },
         "UPDATE_PATH"},
        {"file above an earlier file", [](Manifest& m) { m.files.push_back(manifest_file("Data")); }, "UPDATE_PATH"},
        {"obsolete above a file", [](Manifest& m) { m.obsolete = {"system"}; }, "UPDATE_PATH"},
        {"obsolete below a file", [](Manifest& m) { m.obsolete = {"system/l2.exe/x"}; }, "UPDATE_PATH"},
        {"a folder key after files of a folder that begins like it",
         [](Manifest& m) {
             // The obsolete key "a" is the folder of "a/x", which is the clash. The files under
             // "ab" only share its first letter, so keys must be compared by whole path parts and
             // not as plain text.
             for (const char* path : {"ab/c/1", "ab/c/2", "a/x"}) m.files.push_back(manifest_file(path));
             m.obsolete = {"a"};
         },
         "UPDATE_PATH"},
        {"files of one folder beside a folder key deeper down",
         [](Manifest& m) {
             // The clash is between "d/e/f" and "d/e/f/g". The two files before it lie in "d/e",
             // which is no key, so having found that folder harmless must not end the search for
             // paths further down.
             for (const char* path : {"d/e/1", "d/e/2", "d/e/f/g"}) m.files.push_back(manifest_file(path));
             m.obsolete = {"d/e/f"};
         },
         "UPDATE_PATH"},
        {"siblings with a shared prefix",
         [](Manifest& m) {
             // "data/a", "data/a.txt" and "data/a.txt.bak" each begin with the one before, but no
             // slash follows the shared part. They are neighbours in one folder, and the manifest
             // passes.
             m.files.push_back(manifest_file("data/a"));
             m.obsolete = {"data/a.txt.bak"};
         },
         ""},
        // Order: with two faults the earlier check decides.
        {"order: counts before patterns",
         [](Manifest& m) {
             // The count gives UPDATE_MANIFEST and the pattern alone would give UPDATE_PATH, so
             // the code that comes back tells which check ran first. The next rows pair faults
             // with different codes for the same reason.
             for (int i = 0; i <= 10'000; ++i) m.obsolete.push_back("old/" + std::to_string(i));
             m.exclusions = {"a**"};
         },
         "UPDATE_MANIFEST"},
        {"order: patterns before files",
         [](Manifest& m) {
             m.exclusions = {"a**"};
             m.files[0].sha256 = "bad";
         },
         "UPDATE_PATH"},
        {"order: path rule before exclusion",
         [](Manifest& m) {
             // The dot at the end breaks the path rule, and the pattern below also excludes the
             // file. Had the exclusion been looked at first, the code would be UPDATE_MANIFEST.
             m.files.push_back(manifest_file("logs/x."));
             m.exclusions = {"logs/**"};
         },
         "UPDATE_PATH"},
        {"order: duplicate before a later bad digest",
         [](Manifest& m) {
             // The repeated key stands before the file with the bad digest. Files are judged one
             // after the other, so the repeat is reported, and not the digest of a file further
             // on.
             m.files.push_back(manifest_file("DATA/A.TXT"));
             Entry bad = manifest_file("z");
             bad.sha256 = "bad";
             m.files.push_back(bad);
         },
         "UPDATE_PATH"},
        {"order: files before the total",
         [](Manifest& m) {
             // 65 files of 16 GiB exceed 1 TiB, and "f/1" appears twice. The repeated key is found
             // while the files are checked, before the total is judged.
             m.files = numbered_files(65, 17'179'869'184);
             m.files.push_back(manifest_file("f/1"));
         },
         "UPDATE_PATH"},
        {"order: total before obsolete paths",
         [](Manifest& m) {
             // The same oversized total, now beside an obsolete path that leaves the game folder.
             // The total is judged first, so the code is UPDATE_MANIFEST and not UPDATE_PATH.
             m.files = numbered_files(65, 17'179'869'184);
             m.obsolete = {"../x"};
         },
         "UPDATE_MANIFEST"},
        {"order: obsolete paths before nesting",
         [](Manifest& m) {
             m.files.push_back(manifest_file("data/a.txt/b"));
             m.obsolete = {"bad|name"};
         },
         "UPDATE_PATH"},
    };
    for (const auto& c : cases) {
        // A new sample for each row keeps the change of one row out of the next.
        Manifest m = sample_manifest();
        c.change(m);
        const auto result = verify_signed(m);
        if (c.code.empty()) {
            // Stops the test here on a failure, because the next line dereferences the result.
            ASSERT_TRUE(result) << c.name << ": " << result.error().code;
            // The result was read back from the signed text, so equality also shows that writing
            // and parsing lose no field.
            EXPECT_EQ(*result, m) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(code_text(result.error().code), c.code) << c.name;
            // Compares the whole record and not just its code: a refusal carries nothing beyond
            // what the code alone gives.
            EXPECT_EQ(result.error(), ErrorRecord::from_code(c.code)) << c.name;
        }
    }
}

// Here bytes and signature vary independently. The length of the signature is checked first, then
// the signature over the exact bytes, then the document and its rules. A fault in a document may
// be reported only when its signature is good.
TEST(ManifestVerification, SignatureAndDocumentComeFirst) {
    const auto good = sign_manifest(signing_key(), sample_manifest());
    const auto& key = signing_key().public_key();
    ASSERT_TRUE(verify_manifest(good.bytes, good.signature, key));

    const TestSigningKey other;
    std::string flipped = good.signature;
    // Flipping one bit keeps the length at 64, so the length check passes and the verification
    // itself has to refuse the signature.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    const std::string not_json = "{\"version\":";
    // A document that reads but breaks the path rules, under its own
    // signature and under another document's.
    Manifest twice = sample_manifest();
    // Repeating the first file's path gives two equal keys. The document still parses, and the
    // fault shows as UPDATE_PATH under its own signature but stays hidden behind UPDATE_SIGNATURE
    // under another's.
    twice.files.push_back(manifest_file(twice.files.front().path));
    const auto breaks_rules = sign_manifest(signing_key(), twice);
    const struct {
        std::string name;
        std::string bytes;
        std::string signature;
        std::string code;
    } cases[] = {
        // 1. length
        {"signature of 63 bytes", good.bytes, good.signature.substr(0, 63), "UPDATE_SIGNATURE"},
        {"signature of 65 bytes", good.bytes, good.signature + "x", "UPDATE_SIGNATURE"},
        {"no signature", good.bytes, "", "UPDATE_SIGNATURE"},
        // 2. strict Ed25519 over the exact bytes
        {"signature by another key", good.bytes, other.sign(good.bytes), "UPDATE_SIGNATURE"},
        {"one bit of the signature", good.bytes, flipped, "UPDATE_SIGNATURE"},
        {"a space appended", good.bytes + " ", good.signature, "UPDATE_SIGNATURE"},
        {"one byte changed", "[" + good.bytes.substr(1), good.signature, "UPDATE_SIGNATURE"},
        {"order: a bad signature over a bad document", not_json, good.signature, "UPDATE_SIGNATURE"},
        {"order: a bad signature over a document that breaks the rules", breaks_rules.bytes, good.signature,
         "UPDATE_SIGNATURE"},
        {"the same document signed", breaks_rules.bytes, breaks_rules.signature, "UPDATE_PATH"},
        // 3. the document
        {"not JSON", not_json, signing_key().sign(not_json), "UPDATE_MANIFEST"},
        {"an unknown key", R"({"version":"1","created_at":"2024-01-01T00:00:00Z","files":[],"extra":1})",
         signing_key().sign(R"({"version":"1","created_at":"2024-01-01T00:00:00Z","files":[],"extra":1})"),
         "UPDATE_MANIFEST"},
        {"a second value", good.bytes + "{}", signing_key().sign(good.bytes + "{}"), "UPDATE_MANIFEST"},
        {"trailing white space is fine", good.bytes + " \n", signing_key().sign(good.bytes + " \n"), ""},
        {"no files at all", R"({"version":"1","created_at":"2024-01-01T00:00:00Z","files":[]})",
         signing_key().sign(R"({"version":"1","created_at":"2024-01-01T00:00:00Z","files":[]})"), ""},
    };
    for (const auto& c : cases) {
        const auto result = verify_manifest(c.bytes, c.signature, key);
        if (c.code.empty()) {
            EXPECT_TRUE(result) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(code_text(result.error().code), c.code) << c.name;
        }
    }
}

// The limit is inclusive: 100,000 files pass and one more is refused.
TEST(ManifestVerification, FileCountLimit) {
    Manifest m = sample_manifest(numbered_files(100'000));
    const auto at_limit = verify_signed(m);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->files.size(), 100'000u);
    // The name lies outside the folder "f" and repeats no key, so the number of files is the only
    // fault.
    m.files.push_back(manifest_file("g/extra"));
    const auto over = verify_signed(m);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, Code::UPDATE_MANIFEST);
}

// In a manifest large enough that its files are checked in parts, the
// first fault in file order still decides, whichever part it lies in and
// whether it is a file's own fault or a key that came before.
TEST(ManifestVerification, FirstFaultInFileOrderAcrossALargeList) {
    constexpr std::size_t kCount = 40'000;
    // Returns a change to be applied later. The index is captured by value because the parameter
    // no longer exists when the change runs.
    const auto bad_digest = [](std::size_t at) { return [at](Manifest& m) { m.files[at].sha256 = "x"; }; };
    // The colon breaks the path rule, so this fault gives UPDATE_PATH, unlike the bad digest with
    // UPDATE_MANIFEST.
    const auto bad_path = [](std::size_t at) { return [at](Manifest& m) { m.files[at].path = "f/a:b"; }; };
    // The file's path again in another letter case.
    const auto repeated = [](std::size_t at) { return [at](Manifest& m) { m.files[at].path = "F/1"; }; };
    // Rows with two faults in different files pair one of each code, so the code shows which file
    // decided. The changes are listed with the late file first in several rows, since only the
    // position in the list may count. In the last row both faults are in file 35,000, where the
    // digest is checked before the key is compared with earlier ones, hence UPDATE_MANIFEST.
    const struct {
        const char* name;
        std::vector<std::function<void(Manifest&)>> changes;
        std::string code;
    } cases[] = {
        {"none", {}, ""},
        {"a digest at the end", {bad_digest(kCount - 1)}, "UPDATE_MANIFEST"},
        {"a digest late, a path early", {bad_digest(35'000), bad_path(2)}, "UPDATE_PATH"},
        {"a path late, a digest early", {bad_path(35'000), bad_digest(2)}, "UPDATE_MANIFEST"},
        {"a digest late, a repeated key before it", {bad_digest(35'000), repeated(30'000)}, "UPDATE_PATH"},
        {"a repeated key late, a digest before it", {repeated(35'000), bad_digest(30'000)}, "UPDATE_MANIFEST"},
        {"a digest in the file that repeats a key", {repeated(35'000), bad_digest(35'000)}, "UPDATE_MANIFEST"},
    };
    // Built once and copied for each row, so the 40,000 entries are not generated anew and no row
    // sees another's faults.
    const Manifest sound = sample_manifest(numbered_files(kCount));
    for (const auto& c : cases) {
        Manifest m = sound;
        for (const auto& change : c.changes) change(m);
        const auto result = verify_signed(m);
        // A success is turned into the empty text, which is also what the sound row expects, so
        // one comparison serves both outcomes.
        EXPECT_EQ(result ? std::string() : std::string(code_text(result.error().code)), c.code) << c.name;
    }
}

// Folded keys serve only for comparing paths. The manifest handed back keeps the spelling and case
// that were published, for ASCII and other letters alike.
TEST(ManifestVerification, PathsComeBackAsPublished) {
    Manifest m = sample_manifest({manifest_file("System/L2.EXE"), manifest_file("\u00c4/\u03a3\u039f\u03a3")});
    const auto result = verify_signed(m);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->files[0].path, "System/L2.EXE");
    EXPECT_EQ(result->files[1].path, "\u00c4/\u03a3\u039f\u03a3");
}

// The two helpers answer in opposite senses: stored_valid is true for a good form, entry_invalid
// is true for a bad one. A missing compressed form counts as valid.
TEST(ManifestVerification, StoredAndVariantRules) {
    EXPECT_TRUE(stored_valid(std::nullopt));
    EXPECT_TRUE(stored_valid(Stored{1, digest_text(1)}));
    EXPECT_FALSE(stored_valid(Stored{0, digest_text(1)}));
    // Dropping one character and adding "G" keeps the length at 64, so the character that is not a
    // hexadecimal digit is what gets refused.
    EXPECT_FALSE(stored_valid(Stored{1, digest_text(1).substr(1) + "G"}));
    // A file may be empty, so a size of 0 is fine for a variant. Its compressed form may not have
    // size 0, and the next line shows that this fault makes the whole variant invalid.
    EXPECT_FALSE(entry_invalid(Variant{0, digest_text(1), std::nullopt}));
    EXPECT_TRUE(entry_invalid(Variant{0, digest_text(1), Stored{0, digest_text(2)}}));
}

}  // namespace
}  // namespace marlin::updater
