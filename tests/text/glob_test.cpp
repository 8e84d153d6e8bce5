/*
 * Pins down the pattern language of Glob and GlobSet, mostly through tables of pattern, path and
 * expected answer. A pattern is first compiled, which may refuse it, and the compiled object is
 * then asked about whole paths, not parts of them. Further tests use inputs that would make a
 * naive matcher explode, and check that a set answers for its patterns together.
 */
#include "core/text/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace marlin::text {
namespace {

struct MatchCase {
    std::string_view pattern;
    std::string_view path;
    bool matches;
};

// ASSERT_TRUE leaves this helper at the first pattern that does not compile, so the rest of that
// table goes unchecked, whereas a wrong answer is reported and the loop goes on.
void expect_matches(const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        const auto glob = Glob::compile(c.pattern);
        ASSERT_TRUE(glob.has_value()) << c.pattern;
        EXPECT_EQ(glob->matches(c.path), c.matches) << "pattern " << c.pattern << " path " << c.path;
    }
}

TEST(Glob, StarAndQuestionMarkStayWithinOneComponent) {
    expect_matches({
        {"*.log", "game.log", true},
        {"*.log", ".log", true},
        {"*.log", "dir/game.log", false},  // no slash in the pattern: top level only
        {"*.log", "game.log/x", false},
        {"*", "anything", true},
        {"*", "a/b", false},
        {"a*", "a", true},
        {"a*", "abc", true},
        {"a*c", "abbbc", true},
        {"a*c", "abcd", false},
        {"a/*/c", "a/b/c", true},
        {"a/*/c", "a/c", false},
        {"a/*/c", "a/b/d/c", false},
        {"*/*", "a/b", true},
        {"*/*", "a", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "/", false},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"a?c", "ac", false},
        {"?.txt", "\xC3\xA9.txt", true},      // one character, two bytes
        {"?.txt", "\xE6\x97\xA5.txt", true},  // one character, three bytes
        {"?.txt", "ab.txt", false},
        {"system/*.ini", "system/l2.ini", true},
        {"system/*.ini", "system/sub/l2.ini", false},
        {"user.ini", "user.ini", true},
        {"user.ini", "system/user.ini", false},
        {"user.ini", "user.ini.bak", false},
    });
}

TEST(Glob, DoubleStarMatchesRunsOfWholeComponents) {
    expect_matches({
        {"**/name", "name", true},
        {"**/name", "a/name", true},
        {"**/name", "a/b/c/name", true},
        {"**/name", "xname", false},
        {"**/name", "a/xname", false},
        {"**/name", "name/a", false},
        {"a/**", "a/b", true},
        {"a/**", "a/b/c", true},
        {"a/**", "a", false},  // everything below the folder, not the folder
        {"a/**", "ab/c", false},
        {"**", "a", true},
        {"**", "a/b/c", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"a/**/b", "ab", false},
        {"a/**/b", "a/b/c", false},
        {"**/**", "a", true},
        {"**/**", "a/b", true},
        {"a/**/**", "a/b", true},
        {"a/**/**", "a", false},
        {"**/b/**", "b/c", true},
        {"**/b/**", "x/y/b/c/d", true},
        {"**/b/**", "b", false},
        {"**/b/**", "a/b", false},
        {"**/*.tmp", "cache/x/y.tmp", true},
        {"**/*.tmp", "y.tmp", true},
        {"**/*.tmp", "y.tmpx", false},
        {"logs/**/*.txt", "logs/a.txt", true},
        {"logs/**/*.txt", "logs/2024/05/a.txt", true},
        {"logs/**/*.txt", "other/logs/a.txt", false},
    });
}

// Folding applies to pattern and path alike and reaches beyond ASCII. The one-byte k equals the
// three-byte Kelvin sign, so the two sides may differ in byte length and still match.
TEST(Glob, LetterCaseIsIgnored) {
    expect_matches({
        {"Logs/*.TXT", "logs/A.txt", true},
        {"system/L2.ini", "SYSTEM/l2.INI", true},
        {"\xC3\x84*", "\xC3\xA4rger", true},  // Ä* against ärger
        {"\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "\xD0\xBF\xD0\x90\xD0\x9F\xD0\x9A\xD0\x90",
         true},                               // Папка / пАПКА
        {"k.dat", "\xE2\x84\xAA.dat", true},  // KELVIN SIGN folds to k
        {"\xCF\x82", "\xCE\xA3", true},       // ς and Σ
        {"\xCF\x83", "\xCF\x82", true},       // σ and ς
        {"a.txt", "b.txt", false},
    });
}

// A stray byte in a path counts as one character for the wildcards and equals no literal. The
// middle path is written as two string pieces because a b directly after \xFF would be read as
// part of the hex escape.
TEST(Glob, IllFormedPathBytesMatchOnlyWildcards) {
    expect_matches({
        {"?", "\xFF", true},
        {"*",
         "a\xFF"
         "b",
         true},
        {"a", "\xFF", false},
        {"\xC3\xBF", "\xFF", false},  // ÿ written properly is not the raw byte FF
    });
}

// A double star must be a whole component, and empty components are refused, as are leading or
// trailing slashes. Brackets, braces and backslashes are rejected instead of being taken
// literally, so a pattern written for a richer syntax fails visibly. The last entry holds an
// overlong encoding of the slash, which is ill-formed UTF-8.
TEST(Glob, RefusesPatternsOutsideTheSyntax) {
    for (std::string_view pattern : {
             "",
             "/a",
             "a/",
             "a//b",
             "/",
             "a**",
             "**a",
             "a/**b/c",
             "***",
             "a/***",
             "[ab]",
             "a]",
             "{a,b}",
             "a}",
             "a\\*",
             "\xFF",
             "a/\xC0\xAF",
         }) {
        // PrintToString escapes unprintable bytes, which keeps the failure message readable.
        EXPECT_FALSE(Glob::compile(pattern).has_value()) << testing::PrintToString(std::string(pattern));
    }
    // Dots, spaces and semicolons have no special meaning to the compiler of patterns; even ".."
    // is accepted as a component.
    for (std::string_view pattern : {"**", "*", "?", "a/*/b", ".", "..", "a b", "\xE6\x97\xA5\xE6\x9C\xAC/*", ";"}) {
        EXPECT_TRUE(Glob::compile(pattern).has_value()) << pattern;
    }
}

TEST(Glob, BacktrackingStaysBounded) {
    // A backtracking matcher needs exponential time for these; they must
    // answer at once (a regression shows as a test time-out).
    std::string pattern;
    // Builds "*a" twenty times and then "*b". Against a thousand a's the match must fail for lack
    // of a b, which tempts a naive matcher to try every placement of the stars; one appended b
    // makes it succeed.
    for (int i = 0; i < 20; ++i) {
        pattern += "*a";
    }
    pattern += "*b";
    const std::string component(1000, 'a');
    const auto star = Glob::compile(pattern);
    ASSERT_TRUE(star.has_value());
    EXPECT_FALSE(star->matches(component));
    EXPECT_TRUE(star->matches(component + "b"));

    std::string deep_pattern;
    for (int i = 0; i < 20; ++i) {
        deep_pattern += "**/a/";
    }
    deep_pattern += "b";
    std::string deep_path;
    for (int i = 0; i < 200; ++i) {
        deep_path += "a/";
    }
    const auto deep = Glob::compile(deep_pattern);
    ASSERT_TRUE(deep.has_value());
    EXPECT_FALSE(deep->matches(deep_path + "c"));
    EXPECT_TRUE(deep->matches(deep_path + "b"));
}

TEST(GlobSet, MatchesWhenAnyPatternMatches) {
    const std::vector<std::string> patterns = {"**/*.log", "user.ini", "screenshots/**"};
    const auto set = GlobSet::compile(patterns);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->size(), 3u);
    EXPECT_TRUE(set->matches("system/game.LOG"));
    EXPECT_TRUE(set->matches("USER.INI"));
    EXPECT_TRUE(set->matches("screenshots/2024/shot.png"));
    EXPECT_FALSE(set->matches("screenshots"));
    EXPECT_FALSE(set->matches("system/l2.exe"));

    // A set without patterns matches nothing.
    EXPECT_FALSE(GlobSet{}.matches("anything"));

    // One bad pattern fails the whole set, even beside a good one.
    const std::vector<std::string_view> with_bad = {"ok/*", "bad**"};
    EXPECT_FALSE(GlobSet::compile(with_bad).has_value());
}

TEST(GlobSet, AnswersForAWholeClientOfPaths) {
    const std::vector<std::string_view> patterns = {"**/*.log", "system/user.ini", "screenshots/**", "**/cache/**"};
    const auto set = GlobSet::compile(patterns);
    ASSERT_TRUE(set.has_value());
    std::size_t matched = 0;
    for (int i = 0; i < 100'000; ++i) {
        std::string path =
            "data/folder" + std::to_string(i % 97) + "/sub" + std::to_string(i % 13) + "/file" + std::to_string(i);
        path += i % 10 == 0 ? ".LOG" : ".dat";
        if (i % 1000 == 0) {
            path = "textures/cache/" + path;
        }
        matched += set->matches(path) ? 1 : 0;
    }
    // Every tenth path is a log file; every thousandth (also a tenth) is in a cache folder.
    EXPECT_EQ(matched, 10'000u);
}

}  // namespace
}  // namespace marlin::text
