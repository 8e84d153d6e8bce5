/*
 * Checks how a release document in JSON becomes an update offer. read() parses a text and passes
 * it to read_release_document with a fixed running version. Three outcomes are told apart: an
 * error for a document that breaks a rule, an empty optional for a sound one that offers nothing
 * newer, and a record with version, url and signature. The tests therefore look at the outer
 * result before the optional inside it.
 */
#include "core/self_update/release_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace marlin::self_update {
namespace {

// The versions below are chosen around this one: 0.1.0 is older and 0.2.0 is newer.
const text::SemanticVersion kCurrent = *text::SemanticVersion::parse("0.1.22");

// The two entries differ in url and signature, so a test can tell from the record which one was
// picked.
constexpr std::string_view kEntry = R"({"url":"https://h/a","signature":"sig-a"})";
constexpr std::string_view kOtherEntry = R"({"url":"https://h/b","signature":"sig-b"})";

// A text that is not valid JSON fails the test here. It also returns a code other than
// LAUNCHER_UPDATE_METADATA, so a typing slip in a test document cannot pass for a refusal by the
// reader.
Result<std::optional<ReleaseRecord>> read(std::string_view text) {
    auto value = json::parse_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    if (!value) return models::fail(Code::SERVICE_UNAVAILABLE);
    return read_release_document(*value, kCurrent);
}

// The platforms text goes in as raw JSON, so a test can pass a wrong type: "0.2.0" with "[]" gives
// {"version":"0.2.0","platforms":[]}.
std::string with_platforms(std::string_view version, std::string_view platforms) {
    return std::string(R"({"version":")") + std::string(version) + R"(","platforms":)" + std::string(platforms) + "}";
}

TEST(ReleaseDocument, ComparesTheVersionWithTheRunningOne) {
    struct Case {
        std::string_view version;
        bool newer;
    };
    // A pre-release ranks below its own release, so 0.1.22-rc.1 is older than the running version,
    // while 0.1.23-beta.1 is newer because the patch number decides first.
    for (const Case& c : {
             Case{"0.1.22", false},
             Case{"v0.1.22", false},
             Case{"vv0.1.22", false},
             Case{"0.1.21", false},
             Case{"0.1.22-rc.1", false},
             Case{"0.1.22+build.5", false},  // build parts do not make it newer
             Case{"0.1.23-beta.1", true},
             Case{"0.1.23", true},
             Case{"v0.2.0", true},
             Case{"1.0.0", true},
         }) {
        const auto release =
            read(std::string(R"({"version":")") + std::string(c.version) + R"(","url":"https://h/x","signature":"s"})");
        ASSERT_TRUE(release.has_value()) << c.version;
        // A version that is not newer is a success with an empty optional, not an error.
        ASSERT_EQ(release->has_value(), c.newer) << c.version;
        if (c.newer) {
            // The record keeps the version without its leading v: v0.2.0 is given back as 0.2.0.
            EXPECT_EQ((*release)->version_text(), text::drop_leading_v(c.version));
            EXPECT_EQ((*release)->url, "https://h/x");
            EXPECT_EQ((*release)->signature, "s");
        }
    }
    // "name" stands in for a missing or null "version".
    const auto named = read(R"({"name":"v0.2.0","version":null,"url":"https://h/x","signature":"s"})");
    ASSERT_TRUE(named.has_value() && named->has_value());
    EXPECT_EQ((*named)->version_text(), "0.2.0");
}

TEST(ReleaseDocument, PicksThePlatformEntryByPriority) {
    // The general key stands first in the text, so the nsis entry must win by its name and not by
    // its position.
    const std::string both = std::string(R"({"windows-x86_64":)") + std::string(kOtherEntry) +
                             R"(,"windows-x86_64-nsis":)" + std::string(kEntry) + "}";
    const std::string fallback_only = std::string(R"({"windows-x86_64":)") + std::string(kOtherEntry) + "}";
    const std::string nsis_only = std::string(R"({"windows-x86_64-nsis":)") + std::string(kEntry) + "}";
    struct Case {
        std::string platforms;
        std::string_view url;
    };
    for (const Case& c :
         {Case{both, "https://h/a"}, Case{fallback_only, "https://h/b"}, Case{nsis_only, "https://h/a"}}) {
        const auto release = read(with_platforms("0.2.0", c.platforms));
        ASSERT_TRUE(release.has_value() && release->has_value()) << c.platforms;
        EXPECT_EQ((*release)->url, c.url);
    }
    // The platforms object wins over top-level entries.
    const auto release =
        read(std::string(R"({"version":"0.2.0","url":"https://h/top","signature":"t","platforms":)") + nsis_only + "}");
    ASSERT_TRUE(release.has_value() && release->has_value());
    // The signature "t" at the top level would mean that the wrong entry was taken.
    EXPECT_EQ((*release)->signature, "sig-a");
}

TEST(ReleaseDocument, RefusesDocumentsThatBreakARule) {
    // The entry itself is sound, but no Windows key leads to it. For a newer release that is an
    // error; the last test shows the same object with an older version, where it is not.
    const std::string linux_only = std::string(R"({"linux-x86_64":)") + std::string(kEntry) + "}";
    // The texts are valid JSON, so each refusal comes from the reader's own rules. Those rules
    // hold before the version matters: 0.1.0 without a url is refused although it would not be
    // offered. A pub_date needs a time as well, so the bare day 2024-06-01 fails while the full
    // timestamp in the next test passes.
    for (const std::string& text : {
             std::string(R"([])"),
             std::string(R"("0.2.0")"),
             std::string(R"({"url":"https://h/x","signature":"s"})"),  // no version
             std::string(R"({"version":2,"url":"https://h/x","signature":"s"})"),
             std::string(R"({"version":"0.2","url":"https://h/x","signature":"s"})"),
             std::string(R"({"version":"V0.2.0","url":"https://h/x","signature":"s"})"),
             std::string(R"({"version":" 0.2.0","url":"https://h/x","signature":"s"})"),
             std::string(R"({"version":"0.2.0","url":"https://h/x"})"),  // no signature
             std::string(R"({"version":"0.2.0","signature":"s"})"),      // no url
             std::string(R"({"version":"0.1.0"})"),                      // even when not newer
             std::string(R"({"version":"0.2.0","url":"not a url","signature":"s"})"),
             std::string(R"({"version":"0.2.0","url":"ftp://h/x","signature":"s"})"),
             std::string(R"({"version":"0.2.0","url":"https://h/x","signature":7})"),
             std::string(R"({"version":"0.2.0","url":"https://h/x","signature":"s","notes":1})"),
             std::string(R"({"version":"0.2.0","url":"https://h/x","signature":"s","pub_date":"yesterday"})"),
             std::string(R"({"version":"0.2.0","url":"https://h/x","signature":"s","pub_date":"2024-06-01"})"),
             with_platforms("0.2.0", "[]"),
             with_platforms("0.2.0", linux_only),  // newer, no usable entry
             with_platforms("0.2.0", R"({"windows-x86_64-nsis":"https://h/a"})"),
             with_platforms("0.2.0", R"({"windows-x86_64-nsis":{"url":"https://h/a"}})"),
             // Every entry must be sound, also one that would not be used.
             with_platforms("0.2.0", std::string(R"({"windows-x86_64-nsis":)") + std::string(kEntry) +
                                         R"(,"linux-x86_64":{"url":"nope","signature":"s"}})"),
             with_platforms("0.1.0", R"({"windows-x86_64":{"signature":"s"}})"),
         }) {
        const auto release = read(text);
        ASSERT_FALSE(release.has_value()) << text;
        EXPECT_EQ(release.error().code, Code::LAUNCHER_UPDATE_METADATA) << text;
    }
}

TEST(ReleaseDocument, AcceptsOptionalFieldsAndIgnoresUnknownKeys) {
    const auto release = read(R"({"version":"0.2.0","notes":"Fixes","pub_date":"2024-06-01T12:00:00.5+02:00",)"
                              R"("url":"https://h/x","signature":"s","extra":{"deep":[1,2]}})");
    ASSERT_TRUE(release.has_value() && release->has_value());
    EXPECT_EQ((*release)->notes, "Fixes");
    // Kept exactly as written, with its fraction and offset, and not converted to another time
    // zone.
    EXPECT_EQ((*release)->pub_date, "2024-06-01T12:00:00.5+02:00");
    // Null optional fields count as missing; an older release without a
    // usable platform entry is no update rather than an error.
    const auto older = read(with_platforms("0.1.0", std::string(R"({"linux-x86_64":)") + std::string(kEntry) + "}"));
    // A missing Windows entry matters only when there is something to install, and 0.1.0 is older
    // than 0.1.22.
    ASSERT_TRUE(older.has_value());
    EXPECT_FALSE(older->has_value());
    const auto nulls = read(R"({"version":"0.2.0","notes":null,"pub_date":null,"platforms":null,)"
                            R"("url":"https://h/x","signature":"s"})");
    // With platforms null, the url and signature at the top level are used, just as if the key
    // were absent.
    ASSERT_TRUE(nulls.has_value() && nulls->has_value());
}

}  // namespace
}  // namespace marlin::self_update
