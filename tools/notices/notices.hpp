// The third-party notices text of the program: what each package is, its
// licence as an SPDX expression and its licence files, written in one text
// that the program embeds and installs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marlin::notices {

struct LicenceFile {
    std::string name;
    std::string text;
};

struct Entry {
    std::string ecosystem;  // "npm" for the web UI's packages, "debian" for the system's
    std::string name;
    std::string version;
    std::string spdx;  // "NOASSERTION" when the sources state no expression
    std::vector<LicenceFile> files;
};

// One paragraph of a Debian control-style file: its fields in order, each
// value with its continuation lines joined by line feeds.
using Paragraph = std::vector<std::pair<std::string, std::string>>;
std::vector<Paragraph> parse_paragraphs(std::string_view text);

// The licence of a machine-readable Debian copyright file as an SPDX
// expression: the licences of its Files paragraphs, joined with AND. A file
// in the older free form states none: "NOASSERTION".
std::string copyright_spdx(std::string_view copyright);

// One "License:" short name expression of a Debian copyright file in SPDX
// form. Names with no known SPDX identifier become LicenseRef- names.
std::string dep5_to_spdx(std::string_view expression);

// The packages the web UI runs with, as its lock file lists them: every
// package but the development ones.
struct LockedPackage {
    std::string path;  // "node_modules/preact"
    std::string name;
    std::string version;
    std::string license;  // empty when the lock file names none
    bool optional = false;
};
// Throws std::runtime_error when the text is not a lock file.
std::vector<LockedPackage> runtime_packages(std::string_view lock_json);

// Licence file names of a package folder, as npm packages name them.
bool is_licence_file_name(std::string_view name);

// Valid UTF-8 with line feeds only, ending in one line feed: stray bytes
// become U+FFFD, so the text always travels as a JSON string.
std::string clean_text(std::string_view text);

// The whole notices text: the header, then the entries in the order given.
std::string render(const std::vector<Entry>& entries);

}  // namespace marlin::notices
