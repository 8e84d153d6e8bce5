/*
 * Checks the table of embedded interface files: exact lookup by path, decoding back to the
 * original bytes, the script hashes for the content policy and the index over the keys. The
 * generated fixture table serves the cases with intact data, while a table assembled in the test
 * carries deliberately damaged entries. Expected bytes come from the fixture files themselves, so
 * a mismatch points at the stored form or its decoding.
 */
#include <gtest/gtest.h>

#include "core/config/embedded_assets.hpp"
#include "core/crypto/base64.hpp"
#include "core/crypto/sha256.hpp"
#include "support/ui_fixture_table.hpp"

namespace marlin {
namespace {

using test_support::AssembledTable;
using test_support::fixture_file;

TEST(EmbeddedAssets, EveryFixtureFileDecodesToItsBytes) {
    const auto& table = generated::ui_fixture();
    const char* files[] = {"index.html",           "about.html",        "guide/index.html", "assets/app.js",
                           "assets/style-a-b.css", "assets/font.woff2", "assets/font.woff", "assets/hero.webp",
                           "assets/mark.svg",      "assets/notes.txt"};
    // With the sizes equal and each listed name found below, the table can hold no unexpected
    // file.
    EXPECT_EQ(table.files().size(), std::size(files));
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const auto decoded = table.get(std::string("/") + file);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, fixture_file(file));
    }
}

TEST(EmbeddedAssets, LookupIsExact) {
    const auto& table = generated::ui_fixture();
    // Near misses of a stored key: no leading slash, other case, a cut or extended name, a doubled
    // slash, and folders. No path is normalised and no index page is filled in for "/".
    for (const char* key : {"index.html", "/INDEX.html", "/index.htm", "/index.html ", "/index.html/", "//index.html",
                            "", "/", "/assets"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(table.find(key), nullptr);
        EXPECT_FALSE(table.get(key).has_value());
    }
}

TEST(EmbeddedAssets, ScriptHashIsThePolicyFormOfTheModulesDigest) {
    const auto& table = generated::ui_fixture();
    ASSERT_EQ(table.script_hashes().size(), 1u);
    const std::string expected =
        "'sha256-" + crypto::base64_encode(crypto::sha256(fixture_file("assets/app.js"))) + "'";
    EXPECT_EQ(table.script_hashes()[0].text, expected);
    // The opening quote and "sha256-" take 8 characters, the base64 of a 32-byte digest 44, and
    // the closing quote 1: 53 in all.
    EXPECT_EQ(table.script_hashes()[0].text.size(), 53u);
    EXPECT_EQ(table.script_hashes()[0].kind, config::PolicySourceKind::script);

    // Every page gets the script hashes; pages have no sources of their own.
    const auto sources = table.policy_sources("/index.html");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].text, expected);
    // Even a path that is not in the table gets the shared script hash, and no error.
    EXPECT_EQ(table.policy_sources("/not-a-page.html").size(), 1u);
}

TEST(EmbeddedAssets, DamagedDataDecodesToNothing) {
    // Starts from the stored, still encoded form of a real file, so each variant differs from
    // valid data only by the damage done here.
    std::vector<std::uint8_t> good = AssembledTable::stored("/assets/app.js");
    ASSERT_FALSE(good.empty());
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
    // The valid data is complete here; one extra byte after it must be enough to refuse the entry.
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<std::uint8_t> flipped = good;
    flipped[flipped.size() / 2] ^= 0xff;
    flipped[1] ^= 0x5a;
    const AssembledTable assembled({{"/good.js", good},
                                    {"/truncated.js", truncated},
                                    {"/trailing.js", trailing},
                                    {"/garbage.js", {'n', 'o', 't', ' ', 'b', 'r'}},
                                    {"/flipped.js", flipped},
                                    {"/empty.js", {}}});
    EXPECT_EQ(assembled.table().get("/good.js"), fixture_file("assets/app.js"));
    for (const char* key : {"/truncated.js", "/trailing.js", "/garbage.js", "/empty.js"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(assembled.table().get(key).has_value());
    }
    // A flipped byte may still decode, but never to the original bytes.
    EXPECT_NE(assembled.table().get("/flipped.js"), fixture_file("assets/app.js"));
}

TEST(EmbeddedAssets, IndexGivesEveryKeyItsOwnSlot) {
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".woff2");
    const auto index = config::compute_asset_index(keys);
    ASSERT_TRUE(index.has_value());
    // Counts how often each key's position turns up in the slots. Negative slots are unused and
    // skipped; a count of 0 would be a lost key, and 2 a key stored twice.
    std::vector<int> seen(keys.size(), 0);
    for (const std::int32_t slot : index->slots) {
        if (slot >= 0) ++seen[static_cast<std::size_t>(slot)];
    }
    for (int count : seen) EXPECT_EQ(count, 1);
    // A repeated key makes an index impossible and gives no result, while an empty list of keys
    // still yields a valid index.
    EXPECT_FALSE(config::compute_asset_index({"/a", "/b", "/a"}).has_value());
    EXPECT_TRUE(config::compute_asset_index({}).has_value());
}

}  // namespace
}  // namespace marlin
