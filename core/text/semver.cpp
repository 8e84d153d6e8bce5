/*
 * Parses, writes and orders semantic versions. Parsing cuts the text into core, pre-release and
 * build parts, then validates each, so a version it returns has well-formed identifiers. Ordering
 * relies on that: it compares numeric identifiers as text, which works only without leading zeros.
 * Any violation gives the same error, whichever part it is in.
 */
#include "core/text/semver.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/text/ascii.hpp"

namespace marlin::text {
namespace {

constexpr std::string_view kNotAVersion = "not a semantic version";

bool is_identifier_char(char c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) noexcept { return std::all_of(text.begin(), text.end(), is_ascii_digit); }

// A numeric identifier: "0" or digits without a leading zero.
bool is_numeric_identifier(std::string_view text) noexcept {
    return !text.empty() && all_digits(text) && (text.size() == 1 || text[0] != '0');
}

bool read_core_number(std::string_view text, std::uint64_t& value) noexcept {
    if (!is_numeric_identifier(text)) {
        return false;
    }
    // from_chars reports overflow, so 18446744073709551616, one above the 64-bit maximum, is
    // refused rather than wrapped.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The two identifier lists of a version: a pre-release's numeric
// identifiers have no leading zero, a build's may.
enum class Identifiers : std::uint8_t { pre_release, build };

// Splits dot-separated identifiers; every one must be non-empty and made of
// identifier characters.
bool read_identifiers(std::string_view text, Identifiers list, std::vector<std::string>& out) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view id = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // Empty text, a trailing dot and "a..b" all end up here as an empty identifier.
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return false;
        }
        // "01" is refused, while "0" and "01a" pass; in a build list "01" passes too.
        if (list == Identifiers::pre_release && all_digits(id) && !is_numeric_identifier(id)) {
            return false;  // leading zero in a numeric pre-release identifier
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

void append_number(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code can be ignored.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

void append_identifiers(std::string& out, char lead, const std::vector<std::string>& ids) {
    // Without identifiers the lead character is left out too, so "1.0.0" gets no dangling "-" or
    // "+".
    if (ids.empty()) {
        return;
    }
    out.push_back(lead);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) {
            out.push_back('.');
        }
        out.append(ids[i]);
    }
}

// Numeric identifiers rank below the others. By length 9 comes before 10, which a plain text
// comparison would reverse, and no conversion can overflow. Other identifiers compare by
// character, so "Beta" comes before "alpha".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) noexcept {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // No leading zeros: the longer number is the larger one, whatever
        // its size.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

}  // namespace

Expected<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion version;
    std::string_view rest = text;
    std::string_view build_text;
    bool has_build = false;
    // The "+" must be cut off first, because a build may contain hyphens: in "1.0.0+a-b" the
    // hyphen does not start a pre-release.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        build_text = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    std::string_view pre_text;
    bool has_pre = false;
    // Only the first hyphen separates; "1.0.0-a-b" has the pre-release "a-b".
    if (const std::size_t hyphen = rest.find('-'); hyphen != std::string_view::npos) {
        pre_text = rest.substr(hyphen + 1);
        rest = rest.substr(0, hyphen);
        has_pre = true;
    }
    const std::size_t dot1 = rest.find('.');
    const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || rest.find('.', dot2 + 1) != std::string_view::npos ||
        !read_core_number(rest.substr(0, dot1), version.major) ||
        !read_core_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), version.minor) ||
        !read_core_number(rest.substr(dot2 + 1), version.patch)) {
        return fail(kNotAVersion);
    }
    // The flag tells "1.0.0-" from "1.0.0": the first has an empty pre-release and is refused.
    if (has_pre && !read_identifiers(pre_text, Identifiers::pre_release, version.pre_release)) {
        return fail(kNotAVersion);
    }
    if (has_build && !read_identifiers(build_text, Identifiers::build, version.build)) {
        return fail(kNotAVersion);
    }
    return version;
}

std::string SemanticVersion::to_string() const {
    std::string out;
    append_number(out, major);
    out.push_back('.');
    append_number(out, minor);
    out.push_back('.');
    append_number(out, patch);
    append_identifiers(out, '-', pre_release);
    append_identifiers(out, '+', build);
    return out;
}

// Build identifiers are not looked at, so 1.0.0+a and 1.0.0+b come out equal here although their
// texts differ.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) noexcept {
    if (auto c = a.major <=> b.major; c != 0) {
        return c;
    }
    if (auto c = a.minor <=> b.minor; c != 0) {
        return c;
    }
    if (auto c = a.patch <=> b.patch; c != 0) {
        return c;
    }
    // The comparison is between two booleans: for 1.0.0 against 1.0.0-rc it is true against false,
    // hence greater. Two versions without a pre-release are equal.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // Without a pre-release part a version ranks above its pre-releases.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) {
            return c;
        }
    }
    // When the shared identifiers are equal the longer list wins: 1.0.0-alpha comes before
    // 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

std::string_view drop_leading_v(std::string_view text) noexcept {
    // Removes the whole run of lower-case "v": "vv1.2" gives "1.2", "V1.2" stays as it is, and "v"
    // alone gives an empty view. The result points into the caller's text, which must outlive it.
    const std::size_t first = text.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace marlin::text
