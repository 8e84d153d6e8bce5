/*
 * Feeds fixed texts to validate_relative_path and exclusion_globs and checks what is accepted,
 * refused and matched. The table sends each text through the path rule twice, once as a file and
 * once as a pattern, because wildcards belong to patterns and the staging folder is barred to
 * files. The glob tests build on the same rule: one pattern it refuses makes the whole set fail,
 * and an accepted set is then asked about sample paths. Refusals are expected to carry
 * Code::UPDATE_PATH, so callers can treat them alike. The tests share no fixture and can run in
 * any order.
 */
#include "core/updater/path_rule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlin::updater {
namespace {

struct PathCase {
    // A std::string and not a C string, since one row holds a zero byte: std::string("a\0b", 3)
    // keeps three bytes where a plain literal would end after "a".
    std::string text;
    bool file_ok;     // glob false: a file or obsolete path
    bool pattern_ok;  // glob true: an exclusion pattern
};

TEST(RelativePathRule, Table) {
    // 1,020 letters plus the four bytes of "/bcd" make 1,024, the greatest length accepted. The
    // row that adds "e" is one byte over, with no other rule broken.
    const std::string longest = std::string(1020, 'a') + "/bcd";
    const PathCase cases[] = {
        {"system/l2.exe", true, true},
        {"a", true, true},
        {longest, true, true},
        {longest + "e", false, false},  // 1,025 bytes
        {"", false, false},
        // Components.
        {"/abs", false, false},
        {"a/", false, false},
        {"a//b", false, false},
        {"./a", false, false},
        {"a/./b", false, false},
        {"a/../b", false, false},
        {"..", false, false},
        // Characters.
        {std::string("a\0b", 3), false, false},
        {"a\tb", false, false},
        {"a\x1f", false, false},
        {"a\x7f", false, false},
        {"a\u0080b", false, false},
        {"a\u009fb", false, false},
        {"a\u00a0b", true, true},  // U+00A0 is not a control character
        {"a\\b", false, false},
        {"c:d", false, false},
        {"a<b", false, false},
        {"a>b", false, false},
        {"a\"b", false, false},
        {"a|b", false, false},
        {"a{b", false, false},
        {"a}b", false, false},
        {"a[b", false, false},
        {"a]b", false, false},
        {"a*b", false, true},
        {"a?b", false, true},
        {"a;b", true, true},
        {"データ/ファイル.dat", true, true},
        {"bad\xff", false, false},  // not UTF-8
        // "**" only as a whole component of a pattern.
        {"**", false, true},
        {"**/x.ini", false, true},
        {"a/**", false, true},
        {"a**", false, false},
        {"**b/c", false, false},
        {"a/***", false, false},
        // Last character of a component.
        {"a /b", false, false},
        {"a/b.", false, false},
        {"a./b", false, false},
        {"a/b ", false, false},
        {"a.b/c", true, true},
        // Device names, by the stem before the first full stop.
        {"CON", false, false},
        {"con.txt", false, false},
        {"x/Con.tar.gz", false, false},
        {"PRN", false, false},
        {"aux.log", false, false},
        {"NuL", false, false},
        {"CONIN$", false, false},
        {"conout$.x", false, false},
        {"COM1", false, false},
        {"lpt9.dat", false, false},
        {"LPT\u00b3", false, false},
        {"com\u00b9.x", false, false},
        {"cOnOuT$", false, false},
        {"lPt5/x", false, false},
        {"COM0", true, true},
        {"COM", true, true},
        {"lpt", true, true},
        {"conout", true, true},
        {"com1\u00e9", true, true},
        {"\u00c7ON", true, true},
        {"COM10", true, true},
        {"LPT1x", true, true},
        {"CONSOLE", true, true},
        {"console.txt", true, true},
        {"acon", true, true},
        {"con_", true, true},
        // The staging folder, only as the first component of a file path.
        {".marlin-update", false, true},
        {".MARLIN-Update/x.part", false, true},
        {"a/.marlin-update/x", true, true},
        {".marlin-updates/x", true, true},
    };
    for (const auto& c : cases) {
        const auto as_file = validate_relative_path(c.text, PathKind::file);
        EXPECT_EQ(as_file.has_value(), c.file_ok) << "file: " << c.text;
        // The error may be read only after a refusal, as an accepted path holds none.
        if (!as_file) {
            EXPECT_EQ(as_file.error().code, Code::UPDATE_PATH);
        }
        // "a*b" is refused above and accepted here. ".marlin-update" does the same, so an
        // exclusion may name the staging folder although no update file may be put there.
        const auto as_pattern = validate_relative_path(c.text, PathKind::pattern);
        EXPECT_EQ(as_pattern.has_value(), c.pattern_ok) << "pattern: " << c.text;
        if (!as_pattern) {
            EXPECT_EQ(as_pattern.error().code, Code::UPDATE_PATH);
        }
    }
}

// In the refused path the accented folder is valid by itself. The refusal comes from the second
// component: its stem before ".ini" is COM with a superscript two, which counts as a device digit.
TEST(RelativePathRule, DeviceStemIsLowerCasedByUnicode) {
    // Full-width letters do not lower-case to ASCII: not a device name.
    EXPECT_TRUE(validate_relative_path("\uFF23\uFF2F\uFF2E", PathKind::file));
    // A non-ASCII component still goes through the Unicode mapping.
    EXPECT_FALSE(validate_relative_path("\u00c9t\u00e9/COM\u00b2.ini", PathKind::file));
}

TEST(ExclusionGlobs, LimitAndRefusedPatterns) {
    // The 256 entries are equal on purpose. With "x" there are 257 entries but two distinct
    // patterns, so the limit is on entries and duplicates use it up.
    std::vector<std::string> patterns(256, "logs/*.txt");
    EXPECT_TRUE(exclusion_globs(patterns));
    patterns.push_back("x");
    const auto too_many = exclusion_globs(patterns);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().code, Code::UPDATE_PATH);

    for (const std::string bad : {"a**", "a/[b]", "a/", "", "x/../y", "CON"}) {
        // The valid pattern stands first, so a check of the first entry alone would let the bad
        // one through.
        const std::vector<std::string> one{"ok/*", bad};
        const auto set = exclusion_globs(one);
        ASSERT_FALSE(set) << bad;
        EXPECT_EQ(set.error().code, Code::UPDATE_PATH) << bad;
    }
    // No exclusions is an ordinary case and gives a valid set, not an error.
    EXPECT_TRUE(exclusion_globs(std::vector<std::string>{}));
}

TEST(ExclusionGlobs, Matching) {
    const std::vector<std::string> patterns{"**/Option.ini", "logs/**", "*.tmp", "save/?.dat"};
    const auto set = exclusion_globs(patterns);
    ASSERT_TRUE(set);
    const struct {
        std::string path;
        bool matches;
    } cases[] = {
        {"Option.ini", true}, {"system/option.INI", true}, {"a/b/c/Option.ini", true},
        {"logs/a", true},     {"logs/a/b", true},          {"logs", false},
        {"x.tmp", true},      {"dir/x.tmp", false},  // "*" never crosses a "/"
        {"save/1.dat", true}, {"save/12.dat", false},      {"other.ini", false},
    };
    for (const auto& c : cases) EXPECT_EQ(set->matches(c.path), c.matches) << c.path;
}

}  // namespace
}  // namespace marlin::updater
