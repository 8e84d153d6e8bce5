#include "notices.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace marlin::notices {
namespace {

// Runs as a table through dep5_to_spdx, so every row covers splitting, name lookup and joining
// together. A new licence or exception needs just one more row.
TEST(NoticesSpdx, DebianShortNamesBecomeSpdxExpressions) {
    struct Case {
        const char* debian;
        const char* spdx;
    };
    for (const auto& c : {
             Case{"GPL-2+", "GPL-2.0-or-later"},
             Case{"GPL-2", "GPL-2.0-only"},
             Case{"LGPL-2", "LGPL-2.0-only"},
             Case{"LGPL-2.1", "LGPL-2.1-only"},
             Case{"LGPL-2.1+", "LGPL-2.1-or-later"},
             Case{"GPL-3.0+", "GPL-3.0-or-later"},
             Case{"GPL-2.0-or-later", "GPL-2.0-or-later"},
             Case{"Expat", "MIT"},
             Case{"BSD-3-clause", "BSD-3-Clause"},
             Case{"zlib", "Zlib"},
             Case{"CC0", "CC0-1.0"},
             Case{"Apache-2", "Apache-2.0"},
             Case{"  Unicode-DFS-2016 ", "Unicode-DFS-2016"},
             // Names without an SPDX identifier stay the file's own, never a guess.
             Case{"public-domain", "LicenseRef-public-domain"},
             Case{"Artistic", "LicenseRef-Artistic"},
             Case{"BSD-3-clause-opera", "LicenseRef-BSD-3-clause-opera"},
             Case{"GPL", "LicenseRef-GPL"},
             Case{"LGPL-2.1+ or MPL-1.1", "LGPL-2.1-or-later OR MPL-1.1"},
             Case{"LGPL-2+ and LGPL-2.1+ and CC0-1.0", "LGPL-2.0-or-later AND LGPL-2.1-or-later AND CC0-1.0"},
             // "and" binds before "or" in both notations; a comma groups first.
             Case{"Apache-2.0 or MIT and ISC", "Apache-2.0 OR MIT AND ISC"},
             Case{"GPL-2+ or Artistic, and BSD-3-clause", "(GPL-2.0-or-later OR LicenseRef-Artistic) AND BSD-3-Clause"},
             Case{"GPL-2+ with Bison exception", "GPL-2.0-or-later WITH Bison-exception-2.2"},
             Case{"GPL-3+ with AutoConf exception", "GPL-3.0-or-later WITH Autoconf-exception-3.0"},
             Case{"Apache-2.0 with LLVM exception", "Apache-2.0 WITH LLVM-exception"},
             Case{"GPL-3+ with Autoconf-data exception", "LicenseRef-GPL-3-or-later-with-Autoconf-data-exception"},
             Case{"Foo with Bison exception", "LicenseRef-Foo-with-Bison-exception"},
             // What does not parse is named as a whole.
             Case{"GPL-2+ or", "LicenseRef-GPL-2-or-later-or"},
             Case{"GPL-2+ with Bison", "LicenseRef-GPL-2-or-later-with-Bison"},
             Case{"MIT, BSD-2-clause", "LicenseRef-MIT--BSD-2-clause"},
         }) {
        // The input is streamed after the check so that a failure names the row it came from.
        EXPECT_EQ(dep5_to_spdx(c.debian), c.spdx) << c.debian;
    }
}

// Six paragraphs: the header, three with Files, and two with only a License. "GPL-2+" occurs in
// two of the Files paragraphs to exercise the removal of repeats, and the last paragraph names a
// licence that must not reach the result.
constexpr std::string_view kMachineReadable =
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: sample\n"
    "\n"
    "Files: *\n"
    "Copyright: 2001 Someone\n"
    "License: GPL-2+\n"
    "\n"
    "Files: src/mixed.c\n"
    "Copyright: 2002 Someone Else\n"
    "License: LGPL-2.1+ or MPL-1.1\n"
    "\n"
    "Files: src/more.c debian/*\n"
    "License: GPL-2+ and Expat\n"
    " Permission is hereby granted...\n"
    "\n"
    "License: GPL-2+\n"
    " This program is free software.\n"
    " .\n"
    " On Debian systems, see /usr/share/common-licenses/GPL-2.\n"
    "\n"
    "License: BSD-3-clause\n"
    " Not used by any Files paragraph, so not part of the package's licence.\n";

TEST(NoticesSpdx, APackageLicenceJoinsItsFilesParagraphsOnce) {
    // The Files paragraphs yield "GPL-2.0-or-later", then the OR expression as one parenthesised
    // term, then "GPL-2.0-or-later" again, which is dropped, and "MIT".
    EXPECT_EQ(copyright_spdx(kMachineReadable), "GPL-2.0-or-later AND (LGPL-2.1-or-later OR MPL-1.1) AND MIT");
    const std::string format = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n";
    // An OR is never split at the AND that binds inside it.
    EXPECT_EQ(copyright_spdx(format + "Files: *\nLicense: Apache-2.0 or MIT and ISC\n\nFiles: a\nLicense: ISC\n"),
              "(Apache-2.0 OR MIT AND ISC) AND ISC");
    // With a single term the parentheses added around an OR are taken off again.
    EXPECT_EQ(copyright_spdx(format + "Files: *\nLicense: LGPL-2.1+ or MPL-1.1\n"), "LGPL-2.1-or-later OR MPL-1.1");
}

// Covers the three ways to end without an expression: no Format field, a Format field but no
// licence anywhere, and no paragraphs at all.
TEST(NoticesSpdx, AFileWithoutMachineReadableLicencesMakesNoAssertion) {
    for (std::string_view copyright : {
             // The opening sentence has no colon and is skipped, so the first paragraph kept is
             // the one with "License: MIT". It must still be ignored, because no Format field
             // declares the layout.
             std::string_view(
                 "This package was debianized by someone.\n\nCopyright: 1990 X Consortium\nLicense: MIT\n"),
             std::string_view("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\nFiles: *\n"
                              "Copyright: 2001 Someone\n"),
             std::string_view(""),
         }) {
        EXPECT_EQ(copyright_spdx(copyright), "NOASSERTION") << copyright;
    }
    // A header licence stands for the package when no Files paragraph names one.
    EXPECT_EQ(
        copyright_spdx("Format: http://www.debian.org/doc/packaging-manuals/copyright-format/1.0\nLicense: Zlib\n"),
        "Zlib");
}

TEST(NoticesParagraphs, ContinuationLinesJoinTheirField) {
    const auto paragraphs = parse_paragraphs(kMachineReadable);
    // These are ASSERT checks because the lines below index into the result, which would be out of
    // range if the count were wrong.
    ASSERT_EQ(paragraphs.size(), 6u);
    ASSERT_EQ(paragraphs[4].size(), 1u);
    EXPECT_EQ(paragraphs[4][0].first, "License");
    // The " ." line adds a line feed and no text, which gives the two line feeds in a row. The
    // leading space of each continuation line is gone.
    EXPECT_EQ(paragraphs[4][0].second,
              "GPL-2+\nThis program is free software.\n\nOn Debian systems, see /usr/share/common-licenses/GPL-2.");
    EXPECT_EQ(paragraphs[2][0], (std::pair<std::string, std::string>{"Files", "src/mixed.c"}));
}

TEST(NoticesLockFile, RuntimePackagesOnly) {
    // Of the eight entries, the root, the development package and the link must go. Of the rest,
    // one is scoped, one nested without a licence, and one optional.
    const auto packages = runtime_packages(R"({
      "name": "ui", "lockfileVersion": 3,
      "packages": {
        "": {"name": "ui", "version": "1.0.0", "dependencies": {"preact": "10.0.0"}},
        "node_modules/vite": {"version": "8.0.0", "dev": true, "license": "MIT"},
        "node_modules/preact": {"version": "10.0.0", "license": "MIT"},
        "node_modules/@fontsource/inter": {"version": "5.3.1", "license": "OFL-1.1"},
        "node_modules/a/node_modules/b": {"version": "2.0.0"},
        "node_modules/fsevents": {"version": "2.3.3", "optional": true, "license": "MIT"},
        "node_modules/local": {"resolved": "../local", "link": true}
      }})");
    // The count would be five if the eight entries lost only three, so the list must be read with
    // care: the root "", "vite" and "local" are dropped from seven, leaving four.
    ASSERT_EQ(packages.size(), 4u);
    // Results come sorted by name, not by their place in the lock file: "@" sorts before the
    // letters, and the nested package sorts as "b".
    EXPECT_EQ(packages[0].name, "@fontsource/inter");
    EXPECT_EQ(packages[0].license, "OFL-1.1");
    EXPECT_EQ(packages[1].name, "b");
    EXPECT_EQ(packages[1].path, "node_modules/a/node_modules/b");
    EXPECT_EQ(packages[1].license, "");
    EXPECT_EQ(packages[2].name, "fsevents");
    // Optional packages are kept and flagged, since npm_entries decides by whether the folder is
    // installed.
    EXPECT_TRUE(packages[2].optional);
    EXPECT_EQ(packages[3].name, "preact");
    EXPECT_EQ(packages[3].version, "10.0.0");

    // Each text fails at a different check: unparsable JSON, a top level that is not an object, an
    // object without "packages", and a package without a version.
    for (std::string_view text : {"", "[]", R"({"lockfileVersion": 1, "dependencies": {}})",
                                  R"({"packages": {"node_modules/x": {"license": "MIT"}}})"}) {
        EXPECT_THROW(runtime_packages(text), std::runtime_error) << text;
    }
}

TEST(NoticesLockFile, LicenceFileNames) {
    for (std::string_view name :
         {"LICENSE", "license", "LICENSE.md", "LICENCE.txt", "COPYING", "NOTICE", "LICENSE-MIT"})
        EXPECT_TRUE(is_licence_file_name(name)) << name;
    // "licensed.js" and "COPYINGx" begin with an accepted stem but have no dot, hyphen or
    // underscore after it, so a plain prefix test would wrongly take them.
    for (std::string_view name : {"package.json", "README.md", "licensed.js", "index.css", "COPYINGx"})
        EXPECT_FALSE(is_licence_file_name(name)) << name;
}

TEST(NoticesText, CleanTextIsUtf8WithLineFeeds) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    for (const auto& c : {
             // The pair and the lone carriage return each give one line feed, and the last one is
             // added at the end. In the rows with invalid bytes, each such byte becomes its own
             // U+FFFD: two for the overlong form, three for the surrogate, two for the cut
             // sequence.
             Case{"a\r\nb\rc", "a\nb\nc\n"},
             Case{"ends\n\n\n  \n", "ends\n"},
             Case{"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x9F", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x9F\n"},
             Case{"Latin-1 caf\xE9.", "Latin-1 caf\xEF\xBF\xBD.\n"},
             Case{"overlong \xC0\x80", "overlong \xEF\xBF\xBD\xEF\xBF\xBD\n"},
             Case{"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
             Case{"cut \xE2\x80", "cut \xEF\xBF\xBD\xEF\xBF\xBD\n"},
             Case{"", "\n"},
         }) {
        EXPECT_EQ(clean_text(c.in), c.out) << c.in;
    }
}

TEST(NoticesText, HeaderThenEntriesBetweenSeparators) {
    // The inputs differ in their line ends on purpose: one has carriage returns, one lacks a final
    // line feed, one is already in final form. The second entry has two files, to show the blank
    // line between them.
    const std::string text = render({
        Entry{"npm", "preact", "10.29.8", "MIT", {{"LICENSE", "The MIT License\r\n\r\nCopyright\r\n"}}},
        Entry{"npm", "two-files", "1.0.0", "Apache-2.0", {{"LICENSE", "Apache"}, {"NOTICE", "Notice text\n"}}},
        Entry{"debian", "libsodium23", "1.0.18-1", "ISC", {{"/usr/share/doc/libsodium23/copyright", "Format: x\n"}}},
    });
    const std::string rule(72, '=');
    // The first blank line ends the header, which holds only as long as the header has none
    // inside.
    const auto body = text.find("\n\n");
    ASSERT_NE(body, std::string::npos);
    // The extra character keeps the header's last line feed, so the count below equals its number
    // of lines.
    const std::string header = text.substr(0, body + 1);
    EXPECT_TRUE(header.starts_with("L2 Marlin Launcher — avisos de terceros\n"));
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 3);
    EXPECT_NE(header.find("Linux"), std::string::npos);
    EXPECT_EQ(header.find("Windows"), std::string::npos);
    // Skips both line feeds of the blank line. The comparison runs to the end of the text, so it
    // also shows that no separator follows the last entry.
    EXPECT_EQ(text.substr(body + 2),
              "npm preact 10.29.8\nSPDX: MIT\nLICENSE\nThe MIT License\n\nCopyright\n"
              "\n" +
                  rule +
                  "\n\n"
                  "npm two-files 1.0.0\nSPDX: Apache-2.0\nLICENSE\nApache\n\nNOTICE\nNotice text\n"
                  "\n" +
                  rule +
                  "\n\n"
                  "debian libsodium23 1.0.18-1\nSPDX: ISC\n/usr/share/doc/libsodium23/copyright\nFormat: x\n");
}

}  // namespace
}  // namespace marlin::notices
