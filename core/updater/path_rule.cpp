/*
 * Judges relative paths and exclusion patterns from their text alone, without looking at the disk.
 * validate_relative_path goes over the text twice, first by code point and then by component, and
 * exclusion_globs sends each pattern through it before compiling. Both report a refusal as the
 * same path_error(), so the result doesn't tell which rule was broken.
 */
#include "core/updater/path_rule.hpp"

#include "core/text/ascii.hpp"

#include "core/text/utf8.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/staging_names.hpp"

namespace marlin::updater {
namespace {

using text::ascii_equal_ignoring_case;

// Brackets and braces are refused in patterns too, so a pattern can't use character classes or
// alternatives.
bool forbidden_character(char32_t c, bool glob) noexcept {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case '\\':
        case ':':
        case '<':
        case '>':
        case '"':
        case '|':
        case '{':
        case '}':
        case '[':
        case ']': return true;
        case '*':
        case '?': return !glob;
        default: return false;
    }
}

// `stem` is already lower-cased.
bool device_name(std::string_view stem) {
    for (const std::string_view name : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (stem == name) return true;
    }
    for (const std::string_view prefix : {"com", "lpt"}) {
        if (!stem.starts_with(prefix)) continue;
        const std::string_view rest = stem.substr(prefix.size());
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') return true;
        // The superscripts one, two and three.
        if (rest == "\u00B9" || rest == "\u00B2" || rest == "\u00B3") return true;
    }
    return false;
}

// A device name in any case, or a stem that has no lower-case form. An
// ASCII stem is compared as it stands: every path has a stem per
// component, and a lower-cased copy of each costs more than the rest of
// the path rule.
bool reserved_stem(std::string_view stem) {
    bool ascii = true;
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // for ASCII.
    for (const char c : stem) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) {
        const auto lowered = lower_case(stem);
        return !lowered || device_name(*lowered);
    }
    for (const std::string_view name : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (ascii_equal_ignoring_case(stem, name)) return true;
    }
    // "COM1" is reserved, while "com", "com0" and "com10" pass. The superscript forms aren't
    // ASCII, so device_name has already settled them.
    return stem.size() == 4 &&
           (ascii_equal_ignoring_case(stem.substr(0, 3), "com") ||
            ascii_equal_ignoring_case(stem.substr(0, 3), "lpt")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::optional<std::string> lower_case(std::string_view text) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // The full mapping of an ASCII text is the ASCII one; ICU is needed
        // only for the rest, and most paths are ASCII.
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    auto lowered = text::to_lower(text);
    if (!lowered) return std::nullopt;
    return std::move(*lowered);
}

Result<void> validate_relative_path(std::string_view text, PathKind kind) {
    const bool glob = kind == PathKind::pattern;
    if (text.empty() || text.size() > kMaxPathBytes) return std::unexpected(path_error());

    std::size_t pos = 0;
    // Decoding everything first means the split below works on well-formed UTF-8, where a "/" byte
    // is never part of a longer character.
    while (pos < text.size()) {
        char32_t c = 0;
        if (!text::decode_utf8(text, pos, c)) return std::unexpected(path_error());
        if (forbidden_character(c, glob)) return std::unexpected(path_error());
    }

    bool first = true;
    std::size_t start = 0;
    // With "<=", a trailing slash gets one more round: "a/" leaves start at 2, the size, and the
    // empty part is refused. Without a slash, start ends at size + 1 and the loop stops.
    while (start <= text.size()) {
        const std::size_t slash = text.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
        const std::string_view part = text.substr(start, end - start);
        // The empty check must precede the back() calls below, which need at least one character.
        if (part.empty() || part == "." || part == "..") return std::unexpected(path_error());
        if (glob && part != "**" && part.find("**") != std::string_view::npos) return std::unexpected(path_error());
        // Windows drops such endings, so "a." and "a" could name the same file.
        if (part.back() == ' ' || part.back() == '.') return std::unexpected(path_error());
        // Cut at the first full stop: "nul.tar.gz" is judged as "nul", and ".cfg" has an empty
        // stem, which passes.
        if (reserved_stem(part.substr(0, part.find('.')))) return std::unexpected(path_error());
        if (first && !glob && ascii_equal_ignoring_case(part, kStagingFolderName)) {
            return std::unexpected(path_error());
        }
        first = false;
        start = end + 1;
    }
    return {};
}

// The first bad pattern discards the whole set; no patterns at all give an empty set.
Result<text::GlobSet> exclusion_globs(std::span<const std::string> patterns) {
    if (patterns.size() > kMaxExclusions) return std::unexpected(path_error());
    text::GlobSet set;
    for (const std::string& pattern : patterns) {
        if (auto valid = validate_relative_path(pattern, PathKind::pattern); !valid) {
            return std::unexpected(valid.error());
        }
        auto glob = text::Glob::compile(pattern);
        if (!glob) return std::unexpected(path_error());
        set.add(std::move(*glob));
    }
    return set;
}

}  // namespace marlin::updater
