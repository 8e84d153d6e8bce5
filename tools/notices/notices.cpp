#include "notices.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "core/text/utf8.hpp"

namespace marlin::notices {

namespace {

// Ends in one line feed, and render adds a second to make the blank line before the first entry.
// Keep blank lines out of the header itself: the test finds the start of the entries by the first
// one.
constexpr std::string_view kHeader =
    "L2 Marlin Launcher — avisos de terceros\n"
    "Lista generada al compilar esta versión para Linux a partir del archivo de bloqueo de la interfaz web "
    "(solo los paquetes que usa al ejecutarse) y de los paquetes de Debian con los que se compila y enlaza el "
    "programa; las bibliotecas de esos paquetes las instala el sistema, no se distribuyen con el launcher.\n"
    "Cada componente conserva su propia licencia; el sistema Linux y su entorno gráfico (GTK, WebKitGTK) se rigen "
    "además por las licencias de la distribución que los instala.\n";

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, and a non-ASCII byte is negative where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An empty line counts as blank too, since all_of holds for an empty range. parse_paragraphs
// relies on that: past this check it may call line.front().
bool blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The early return for text of nothing but blanks keeps substr from being called with npos, which
// would throw. Line feeds are not trimmed, so callers pass single lines or accept inner ones.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Identifiers of the SPDX licence list that Debian copyright files use,
// also under their Debian short names when these differ.
constexpr std::array<std::pair<std::string_view, std::string_view>, 58> kKnownLicences{{
    {"0bsd", "0BSD"},
    {"afl-2.0", "AFL-2.0"},
    {"afl-2.1", "AFL-2.1"},
    {"apache-1.1", "Apache-1.1"},
    {"apache-2", "Apache-2.0"},
    {"apache-2.0", "Apache-2.0"},
    {"artistic-2.0", "Artistic-2.0"},
    {"bitstream-vera", "Bitstream-Vera"},
    {"bsd-1-clause", "BSD-1-Clause"},
    {"bsd-2-clause", "BSD-2-Clause"},
    {"bsd-2-clause-patent", "BSD-2-Clause-Patent"},
    {"bsd-3-clause", "BSD-3-Clause"},
    {"bsd-4-clause", "BSD-4-Clause"},
    {"bsd-4-clause-uc", "BSD-4-Clause-UC"},
    {"bsl-1.0", "BSL-1.0"},
    {"bzip2-1.0.6", "bzip2-1.0.6"},
    {"cc-by-3.0", "CC-BY-3.0"},
    {"cc-by-4.0", "CC-BY-4.0"},
    {"cc-by-sa-3.0", "CC-BY-SA-3.0"},
    {"cc-by-sa-4.0", "CC-BY-SA-4.0"},
    {"cc0", "CC0-1.0"},
    {"cc0-1.0", "CC0-1.0"},
    {"curl", "curl"},
    {"epl-1.0", "EPL-1.0"},
    {"epl-2.0", "EPL-2.0"},
    {"expat", "MIT"},
    {"fsfap", "FSFAP"},
    {"fsful", "FSFUL"},
    {"fsfullr", "FSFULLR"},
    {"hpnd", "HPND"},
    {"icu", "ICU"},
    {"ijg", "IJG"},
    {"isc", "ISC"},
    {"libpng", "Libpng"},
    {"libpng-2.0", "libpng-2.0"},
    {"mit", "MIT"},
    {"mit-0", "MIT-0"},
    {"mpl-1.0", "MPL-1.0"},
    {"mpl-1.1", "MPL-1.1"},
    {"mpl-2.0", "MPL-2.0"},
    {"ntp", "NTP"},
    {"ofl-1.0", "OFL-1.0"},
    {"ofl-1.1", "OFL-1.1"},
    {"oldap-2.8", "OLDAP-2.8"},
    {"openssl", "OpenSSL"},
    {"psf-2.0", "PSF-2.0"},
    {"python-2.0", "Python-2.0"},
    {"sgi-b-2.0", "SGI-B-2.0"},
    {"sleepycat", "Sleepycat"},
    {"swl", "SWL"},
    {"tcl", "TCL"},
    {"unicode-dfs-2015", "Unicode-DFS-2015"},
    {"unicode-dfs-2016", "Unicode-DFS-2016"},
    {"unlicense", "Unlicense"},
    {"wtfpl", "WTFPL"},
    {"x11", "X11"},
    {"zlib", "Zlib"},
    {"zpl-2.1", "ZPL-2.1"},
}};

// A name outside the list keeps the copyright file's own word, as SPDX
// allows for a licence of its own.
std::string licence_ref(std::string_view name) {
    std::string out = "LicenseRef-";
    for (char c : name) {
        // A plus sign keeps its meaning as words, while any other character that is not
        // alphanumeric, a dot or a hyphen becomes one hyphen each, without merging: "MIT,
        // BSD-2-clause" gives "LicenseRef-MIT--BSD-2-clause".
        if (c == '+')
            out += "-or-later";
        else
            out.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '-');
    }
    return out;
}

// The GNU licences: "GPL-2+" is GPL-2.0-or-later, "LGPL-2.1" LGPL-2.1-only.
std::optional<std::string> gnu_licence(std::string_view name) {
    // The hyphen is part of the match, so a bare "GPL" with no version falls through to nullopt,
    // and "LGPL-2.1" cannot be taken for the GPL family whatever the order of this list.
    for (std::string_view family : {"AGPL", "LGPL", "GPL", "GFDL"}) {
        if (!lower(name).starts_with(lower(family) + "-")) continue;
        std::string_view version = name.substr(family.size() + 1);
        bool later = version.ends_with('+');
        if (later) version.remove_suffix(1);
        if (version.ends_with("-or-later") || version.ends_with("-only"))
            return std::string(family) + "-" + std::string(version);
        // "3.0" is cut to "3" here and gets its ".0" back below, so "GPL-3+" and "GPL-3.0+" both
        // end as "GPL-3.0-or-later". A version such as "2.1" keeps its own minor number.
        if (version.ends_with(".0") && version.size() > 2) version.remove_suffix(2);
        // Anything but digits and dots is not a plain version, as in "GFDL-NIV-1.3". Returning
        // nullopt hands the name back to licence_id, which then tries the table and finally a
        // LicenseRef- name.
        if (version.empty() || !std::all_of(version.begin(), version.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
            }))
            return std::nullopt;
        std::string full(version);
        if (full.find('.') == std::string::npos) full += ".0";
        return std::string(family) + "-" + full + (later ? "-or-later" : "-only");
    }
    return std::nullopt;
}

// Translates one name, trying the GNU rules, then the table, then licence_ref, so it always yields
// an identifier.
std::string licence_id(std::string_view name) {
    if (auto gnu = gnu_licence(name)) return *gnu;
    const std::string key = lower(name);
    // The search key is in lower case, so the first string of each table row must be too, or the
    // row would never match.
    for (const auto& [short_name, id] : kKnownLicences) {
        if (short_name == key) return std::string(id);
    }
    return licence_ref(name);
}

// "GPL-2+ with Bison exception": the exceptions of the SPDX list that
// Debian names this way.
std::string with_exception(std::string_view name, std::string_view exception) {
    const std::string licence = licence_id(name);
    const std::string key = lower(exception);
    // Stays empty when the exception is not recognised. The autoconf exception has a separate
    // identifier for each GPL version, so it is chosen from the licence already translated:
    // "GPL-3+" becomes "GPL-3.0-or-later" and selects the 3.0 one.
    std::string id;
    if (key == "bison") id = "Bison-exception-2.2";
    if (key == "libtool") id = "Libtool-exception";
    if (key == "font") id = "Font-exception-2.0";
    if (key == "llvm") id = "LLVM-exception";
    if (key == "autoconf" && licence.starts_with("GPL-2.0")) id = "Autoconf-exception-2.0";
    if (key == "autoconf" && licence.starts_with("GPL-3.0")) id = "Autoconf-exception-3.0";
    if (!id.empty() && !licence.starts_with("LicenseRef-")) return licence + " WITH " + id;
    return licence_ref(std::string(name) + "-with-" + std::string(exception) + "-exception");
}

// Splits at whitespace and makes every comma a token of its own, even when it touches a word:
// "Artistic, and" gives "Artistic", "," and "and".
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
            if (c == ',') out.emplace_back(",");
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// One group without commas: names joined by "and" / "or", which SPDX reads
// with the same precedence ("and" first). Empty when it does not parse.
std::string group_to_spdx(const std::vector<std::string>& tokens, bool& compound) {
    // The loop alternates between two states, expecting a name or expecting a joining word, and
    // gives up with an empty string as soon as a token does not suit the state. The caller must
    // pass compound as false; it is set once a joining word is read.
    std::string out;
    bool want_name = true;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string word = lower(tokens[i]);
        if (want_name) {
            if (word == "and" || word == "or" || word == "with") return {};
            // Looks ahead for "with ... exception". For "GPL-2+ with Bison exception" the name is
            // at i = 0, j starts at 2, collects "Bison" and stops at 3; setting i to 3 makes the
            // loop resume after "exception". Several words are joined by hyphens, as in
            // "Autoconf-data".
            if (i + 1 < tokens.size() && lower(tokens[i + 1]) == "with") {
                std::string exception;
                std::size_t j = i + 2;
                for (; j < tokens.size() && lower(tokens[j]) != "exception"; ++j)
                    exception += (exception.empty() ? "" : "-") + tokens[j];
                // The closing word "exception" is required, and so is at least one word before it:
                // "GPL-2+ with Bison" does not parse.
                if (j == tokens.size() || exception.empty()) return {};
                out += with_exception(tokens[i], exception);
                i = j;
            } else {
                out += licence_id(tokens[i]);
            }
            want_name = false;
        } else {
            if (word != "and" && word != "or") return {};
            out += word == "and" ? " AND " : " OR ";
            compound = true;
            want_name = true;
        }
    }
    // Still wanting a name means the group was empty or ended in a joining word, as in "GPL-2+
    // or".
    return want_name ? std::string() : out;
}

// The top-level AND terms of an expression, so that a package's licence
// names each once. An expression with an OR outside parentheses is one term:
// AND binds first, so it cannot be split.
std::vector<std::string> and_terms(const std::string& expression) {
    std::vector<std::size_t> ands;
    int depth = 0;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        if (expression[i] == '(') ++depth;
        if (expression[i] == ')') --depth;
        // Text inside parentheses belongs to one term, so joining words there are ignored.
        if (depth != 0) continue;
        if (expression.compare(i, 4, " OR ") == 0) return {"(" + expression + ")"};
        if (expression.compare(i, 5, " AND ") == 0) ands.push_back(i);
    }
    std::vector<std::string> terms;
    std::size_t start = 0;
    for (std::size_t at : ands) {
        terms.push_back(expression.substr(start, at - start));
        // Skips the five characters of " AND ".
        start = at + 5;
    }
    terms.push_back(expression.substr(start));
    return terms;
}

// Field names are compared without regard to case and the first match wins. The pointer refers
// into the paragraph, so it is valid only while that paragraph lives unchanged; null means the
// field is absent.
const std::string* field(const Paragraph& paragraph, std::string_view name) {
    for (const auto& [key, value] : paragraph) {
        if (lower(key) == lower(name)) return &value;
    }
    return nullptr;
}

// The first line of a License field is its short name, the rest the licence text. The view from
// trim points into the temporary made by substr, so it must be copied to a string within this same
// expression.
std::string first_line(const std::string& value) { return std::string(trim(value.substr(0, value.find('\n')))); }

}  // namespace

std::vector<Paragraph> parse_paragraphs(std::string_view text) {
    std::vector<Paragraph> paragraphs;
    Paragraph current;
    std::size_t pos = 0;
    // The "<=" gives empty text, and text ending in a line feed, one last empty line, which is
    // blank and harmless. When no line feed is left, pos becomes size + 1 and the loop ends.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (blank(line)) {
            if (!current.empty()) paragraphs.push_back(std::move(current));
            current.clear();
            continue;
        }
        if (line.starts_with('#')) continue;
        if ((line.front() == ' ' || line.front() == '\t')) {
            // A continuation of the field before it; " ." stands for an empty line.
            if (current.empty()) continue;
            std::string_view rest = trim(line);
            current.back().second += "\n";
            if (rest != ".") current.back().second += rest;
            continue;
        }
        // The first colon divides name from value, so the colon in a URL stays in the value. A
        // line with no colon is skipped.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        current.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    if (!current.empty()) paragraphs.push_back(std::move(current));
    return paragraphs;
}

std::string dep5_to_spdx(std::string_view expression) {
    const auto tokens = words(expression);
    // Each group holds the tokens between grouping commas, and joins[g - 1] stands between groups
    // g - 1 and g, so joins is always one shorter than groups.
    std::vector<std::vector<std::string>> groups(1);
    std::vector<std::string> joins;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != ",") {
            groups.back().push_back(tokens[i]);
            continue;
        }
        // ", and" / ", or" joins what stands before and after it as wholes.
        if (i + 1 == tokens.size() || (lower(tokens[i + 1]) != "and" && lower(tokens[i + 1]) != "or")) {
            return licence_ref(trim(expression));
        }
        // The increment consumes the joining word, so the new group starts at the name after it.
        joins.push_back(lower(tokens[++i]) == "and" ? " AND " : " OR ");
        groups.emplace_back();
    }
    std::string out;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        bool compound = false;
        std::string part = group_to_spdx(groups[g], compound);
        // One group that does not parse turns the whole expression into a single LicenseRef- name,
        // rather than leaving a partly translated one.
        if (part.empty()) return licence_ref(trim(expression));
        if (g > 0) out += joins[g - 1];
        // Parentheses are needed only when a group with a joining word stands beside another.
        // "GPL-2+ or Artistic, and BSD-3-clause" becomes "(GPL-2.0-or-later OR
        // LicenseRef-Artistic) AND BSD-3-Clause".
        out += compound && groups.size() > 1 ? "(" + part + ")" : part;
    }
    return out;
}

std::string copyright_spdx(std::string_view copyright) {
    const auto paragraphs = parse_paragraphs(copyright);
    const std::string* format = paragraphs.empty() ? nullptr : field(paragraphs.front(), "Format");
    // Without this header the fields follow no known form, so even a License field found in the
    // text is not used.
    if (!format || format->find("copyright-format") == std::string::npos) return "NOASSERTION";
    std::vector<std::string> licences;
    for (const auto& paragraph : paragraphs) {
        // A paragraph with a License but no Files only supplies the text of a licence, which need
        // not apply to any file.
        if (!field(paragraph, "Files")) continue;
        if (const std::string* licence = field(paragraph, "License")) licences.push_back(first_line(*licence));
    }
    // Without Files paragraphs the header's own licence covers the package.
    if (licences.empty()) {
        if (const std::string* licence = field(paragraphs.front(), "License")) licences.push_back(first_line(*licence));
    }
    std::vector<std::string> terms;
    for (const auto& licence : licences) {
        if (licence.empty()) continue;
        for (auto& term : and_terms(dep5_to_spdx(licence))) {
            // Repeats are found by exact text after translation, and the order of first appearance
            // is kept, so the same input gives the same expression.
            if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(std::move(term));
        }
    }
    if (terms.empty()) return "NOASSERTION";
    // A lone term needs no parentheses of its own.
    if (terms.size() == 1 && terms.front().front() == '(') return terms.front().substr(1, terms.front().size() - 2);
    std::string out;
    for (const auto& term : terms) out += (out.empty() ? "" : " AND ") + term;
    return out;
}

std::vector<LockedPackage> runtime_packages(std::string_view lock_json) {
    // With exceptions turned off, bad JSON yields a discarded value, which the next check turns
    // into the function's own error.
    const auto lock = nlohmann::json::parse(lock_json, nullptr, false);
    if (lock.is_discarded() || !lock.is_object() || !lock.contains("packages") || !lock["packages"].is_object()) {
        throw std::runtime_error("not an npm lock file with a \"packages\" object");
    }
    std::vector<LockedPackage> out;
    constexpr std::string_view kFolder = "node_modules/";
    for (const auto& [path, entry] : lock["packages"].items()) {
        if (path.empty() || !entry.is_object()) continue;  // "" is the web UI itself
        if (entry.value("dev", false) || entry.value("link", false)) continue;
        // The last folder marks the package in a nested install: "node_modules/a/node_modules/b"
        // is named "b", while a scope stays in the name, as in "@fontsource/inter". A path outside
        // any such folder is skipped.
        const auto last = path.rfind(kFolder);
        if (last == std::string::npos) continue;
        LockedPackage package;
        package.path = path;
        package.name = path.substr(last + kFolder.size());
        package.version = entry.value("version", "");
        // Only a string is taken. For any other form the field stays empty, and npm_entries then
        // looks in the package's own manifest.
        if (entry.contains("license") && entry["license"].is_string()) package.license = entry["license"];
        package.optional = entry.value("optional", false);
        if (package.version.empty()) throw std::runtime_error("no version for " + path + " in the lock file");
        out.push_back(std::move(package));
    }
    // The path breaks ties between copies of one package at different depths, so the order does
    // not depend on the lock file's.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return std::tie(a.name, a.path) < std::tie(b.name, b.path); });
    return out;
}

bool is_licence_file_name(std::string_view name) {
    const std::string key = lower(name);
    for (std::string_view stem : {"license", "licence", "copying", "notice"}) {
        if (key == stem) return true;
        // The index is in range: key starts with the stem but is not equal to it, so it is longer.
        // Requiring a separator there accepts "LICENSE-MIT" and rejects "licensed.js".
        if (key.starts_with(stem) && (key[stem.size()] == '.' || key[stem.size()] == '-' || key[stem.size()] == '_'))
            return true;
    }
    return false;
}

std::string clean_text(std::string_view text) {
    const std::string valid = text::to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size() + 1);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (valid[i] != '\r') {
            out.push_back(valid[i]);
            continue;
        }
        // Both a carriage return with its line feed and a lone carriage return become one line
        // feed; the increment below skips the second half of a pair.
        out.push_back('\n');
        if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
    // Exactly one line feed after the trimming above, even for empty text. render counts on it
    // when it adds blank lines between files and entries.
    out.push_back('\n');
    return out;
}

std::string render(const std::vector<Entry>& entries) {
    std::string out(kHeader);
    out += "\n";
    // The leading line feed makes a blank line because what precedes it already ends in one.
    const std::string separator = "\n" + std::string(72, '=') + "\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (i > 0) out += separator;
        out += entry.ecosystem + " " + entry.name + " " + entry.version + "\n";
        out += "SPDX: " + entry.spdx + "\n";
        for (std::size_t f = 0; f < entry.files.size(); ++f) {
            if (f > 0) out += "\n";
            out += entry.files[f].name + "\n";
            out += clean_text(entry.files[f].text);
        }
    }
    return out;
}

}  // namespace marlin::notices
