/*
 * Compiles glob patterns into components and matches paths against them. Compiling folds case and
 * replaces the wildcards with marker values; matching folds the path the same way, then compares
 * component by component. The matcher runs at two levels with one scheme: whole components
 * outside, characters of a segment inside. Single patterns and sets share a per-thread buffer for
 * the folded path, which a set fills once per question.
 */
#include "core/text/glob.hpp"

#include <utility>

#include "core/text/utf8.hpp"

namespace marlin::text {
namespace {

// Markers outside the Unicode range, so that no path character equals them.
constexpr char32_t kAnyRunMarker = 0xFFFF'FFFE;  // "*"
constexpr char32_t kAnyOneMarker = 0xFFFF'FFFF;  // "?"
// An ill-formed byte of a path becomes a value of its own above U+10FFFF:
// it matches "?" and "*" but no pattern character.
constexpr char32_t kRawByteBase = 0x11'0000;

constexpr std::string_view kRefused = "invalid glob pattern";

// Case-folded scalar values of the whole path, and the start of each
// component in them (with one final entry for the end).
struct FoldedPath {
    // Slashes are not stored here, so component borders are known only from bounds.
    std::vector<char32_t> units;
    // Component i spans bounds[i] to bounds[i + 1]: "a/bc" gives 0, 1, 3.
    std::vector<std::uint32_t> bounds;
};

// An empty path yields bounds 0, 0, which is one empty component, so bounds has at least two
// entries afterwards.
void fold_path(std::string_view path, FoldedPath& out) {
    out.units.clear();
    out.bounds.clear();
    out.units.reserve(path.size());
    out.bounds.push_back(0);
    std::size_t pos = 0;
    while (pos < path.size()) {
        const unsigned char b = static_cast<unsigned char>(path[pos]);
        if (b == '/') {
            out.bounds.push_back(static_cast<std::uint32_t>(out.units.size()));
            ++pos;
            continue;
        }
        char32_t c = 0;
        if (b < 0x80) {
            c = (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
            ++pos;
        } else if (decode_utf8(path, pos, c)) {
            c = fold_case_simple(c);
        } else {
            // Byte 0xFF becomes 0x1100FF, still far below the two markers.
            c = kRawByteBase + b;
            ++pos;
        }
        out.units.push_back(c);
    }
    out.bounds.push_back(static_cast<std::uint32_t>(out.units.size()));
}

// The buffer keeps its capacity between calls on a thread. Its content lasts only until the next
// fold_path on the same thread, so no reference to it may be kept across matches.
FoldedPath& scratch() {
    thread_local FoldedPath path;
    return path;
}

}  // namespace

Expected<Glob> Glob::compile(std::string_view pattern) {
    if (pattern.empty() || !is_valid_utf8(pattern)) {
        return fail(kRefused);
    }
    Glob glob;
    glob.pattern_.assign(pattern);
    std::size_t start = 0;
    // The "<=" lets a trailing slash be seen: for "a/" start reaches 2, the size, and the empty
    // last part is refused. For "a" start becomes 2, past the size, and the loop ends.
    while (start <= pattern.size()) {
        std::size_t slash = pattern.find('/', start);
        if (slash == std::string_view::npos) {
            slash = pattern.size();
        }
        const std::string_view part = pattern.substr(start, slash - start);
        const bool last = slash == pattern.size();
        if (part.empty()) {
            return fail(kRefused);
        }
        if (part == "**") {
            // A trailing "**" needs at least one component: one of any kind,
            // then any number.
            if (last) {
                glob.components_.push_back({Kind::any_one, 0, 0});
            }
            glob.components_.push_back({Kind::any_run, 0, 0});
        } else {
            if (part.find("**") != std::string_view::npos) {
                return fail(kRefused);
            }
            // Offsets rather than pointers, because units_ may reallocate while later segments are
            // added.
            Component component{Kind::segment, static_cast<std::uint32_t>(glob.units_.size()), 0};
            std::size_t pos = 0;
            while (pos < part.size()) {
                char32_t c = 0;
                decode_utf8(part, pos, c);  // the whole pattern is valid UTF-8
                switch (c) {
                    case '[':
                    case ']':
                    case '{':
                    case '}':
                    case '\\': return fail(kRefused);
                    case '*': glob.units_.push_back(kAnyRunMarker); break;
                    case '?': glob.units_.push_back(kAnyOneMarker); break;
                    // This folding must agree with the one in fold_path, its ASCII shortcut
                    // included, or equal letters would stop matching.
                    default: glob.units_.push_back(fold_case_simple(c));
                }
            }
            component.end = static_cast<std::uint32_t>(glob.units_.size());
            glob.components_.push_back(component);
        }
        start = slash + 1;
    }
    return glob;
}

// Trace of "a*b" on "aab": "a" matches, the star records mark 1, "b" fails on the second "a", so
// mark moves to 2 and "b" matches there.
bool Glob::segment_matches(const Component& component, const char32_t* path, std::size_t size) const noexcept {
    switch (component.kind) {
        case Kind::any_one: return true;
        case Kind::any_run: return false;  // handled by the component loop
        case Kind::segment: break;
    }
    const char32_t* pattern = units_.data() + component.begin;
    const std::size_t length = component.end - component.begin;
    std::size_t p = 0;
    std::size_t s = 0;
    // Resume point of the last "*": on a mismatch it takes one more
    // character and matching restarts after it.
    std::size_t star = length;
    std::size_t mark = 0;
    while (s < size) {
        if (p < length && pattern[p] == kAnyRunMarker) {
            star = p++;
            mark = s;
        } else if (p < length && (pattern[p] == kAnyOneMarker || pattern[p] == path[s])) {
            ++p;
            ++s;
        } else if (star != length) {
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty run, so "a*" accepts "a".
    while (p < length && pattern[p] == kAnyRunMarker) {
        ++p;
    }
    return p == length;
}

bool Glob::matches_folded(const std::vector<char32_t>& units, const std::vector<std::uint32_t>& bounds) const {
    const std::size_t count = components_.size();
    const std::size_t path_components = bounds.size() - 1;
    const auto path_component_matches = [&](std::size_t p, std::size_t c) {
        const std::uint32_t begin = bounds[c];
        const std::uint32_t end = bounds[c + 1];
        return segment_matches(components_[p], units.data() + begin, end - begin);
    };
    // The same single-resume-point scheme as within a component, over whole
    // components: "**" plays the part of "*".
    std::size_t p = 0;
    std::size_t c = 0;
    std::size_t star = count;
    std::size_t mark = 0;
    while (c < path_components) {
        // any_run must be tested before the component comparison, which answers false for that
        // kind.
        if (p < count && components_[p].kind == Kind::any_run) {
            star = p++;
            mark = c;
        } else if (p < count && path_component_matches(p, c)) {
            ++p;
            ++c;
        } else if (star != count) {
            p = star + 1;
            c = ++mark;
        } else {
            return false;
        }
    }
    while (p < count && components_[p].kind == Kind::any_run) {
        ++p;
    }
    return p == count;
}

bool Glob::matches(std::string_view path) const {
    FoldedPath& folded = scratch();
    fold_path(path, folded);
    return matches_folded(folded.units, folded.bounds);
}

namespace {

template <class Text>
Expected<GlobSet> compile_all(std::span<const Text> patterns) {
    GlobSet set;
    for (const auto& pattern : patterns) {
        auto glob = Glob::compile(std::string_view(pattern));
        if (!glob) {
            return std::unexpected(glob.error());
        }
        set.add(std::move(*glob));
    }
    return set;
}

}  // namespace

Expected<GlobSet> GlobSet::compile(std::span<const std::string> patterns) { return compile_all(patterns); }

Expected<GlobSet> GlobSet::compile(std::span<const std::string_view> patterns) { return compile_all(patterns); }

bool GlobSet::matches(std::string_view path) const {
    // A set without patterns matches nothing, and the path need not be folded to know it.
    if (globs_.empty()) {
        return false;
    }
    FoldedPath& folded = scratch();
    fold_path(path, folded);
    for (const Glob& glob : globs_) {
        if (glob.matches_folded(folded.units, folded.bounds)) {
            return true;
        }
    }
    return false;
}

}  // namespace marlin::text
