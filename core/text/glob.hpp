// Glob patterns over "/"-separated relative paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/error.hpp"

namespace marlin::text {

// One compiled pattern. Syntax and meaning:
// - The pattern and the path are split on "/" into components and matched
//   whole against whole.
// - "*" matches any run of characters within one component, the empty run
//   included; it never matches a "/".
// - "?" matches exactly one character (one Unicode scalar value) other than
//   "/".
// - A component that is exactly "**" matches a run of whole components: as
//   the first component or between two others any number of them, none
//   included; as the last component at least one, so "a/**" matches
//   everything below the folder "a" but not "a" itself; alone it matches
//   every path.
// - Every other character matches itself, with letter case ignored (simple
//   Unicode case folding, so "K", "k" and KELVIN SIGN are one letter).
// Refused patterns: empty, not valid UTF-8, with an empty component (a
// leading, trailing or doubled "/"), with a component that contains "**"
// without being exactly "**", or with any of "[", "]", "{", "}", "\": those
// are the syntax of classes, alternatives and escapes, which this engine
// does not have and which must not be taken as plain characters.
//
// Matching runs in time bounded by the product of the pattern's and the
// path's lengths: each star keeps one resume point, never a stack of them.
class Glob {
public:
    static Expected<Glob> compile(std::string_view pattern);

    bool matches(std::string_view path) const;

    const std::string& pattern() const noexcept { return pattern_; }

private:
    friend class GlobSet;

    enum class Kind : std::uint8_t { segment, any_one, any_run };
    struct Component {
        Kind kind;
        std::uint32_t begin;  // for a segment: its range in `units_`
        std::uint32_t end;
    };

    bool segment_matches(const Component& component, const char32_t* path, std::size_t size) const noexcept;
    bool matches_folded(const std::vector<char32_t>& units, const std::vector<std::uint32_t>& bounds) const;

    std::string pattern_;
    std::vector<Component> components_;
    // Case-folded scalar values of every segment; "*" and "?" as markers
    // outside the Unicode range.
    std::vector<char32_t> units_;
};

// A set of patterns that answers whether a path matches at least one of
// them. The path is decoded and case-folded once per question, whatever the
// number of patterns.
class GlobSet {
public:
    GlobSet() = default;

    // Compiles every pattern; the first refused one fails the whole set.
    static Expected<GlobSet> compile(std::span<const std::string> patterns);
    static Expected<GlobSet> compile(std::span<const std::string_view> patterns);

    void add(Glob glob) { globs_.push_back(std::move(glob)); }

    bool matches(std::string_view path) const;

    std::size_t size() const noexcept { return globs_.size(); }
    bool empty() const noexcept { return globs_.empty(); }

private:
    std::vector<Glob> globs_;
};

}  // namespace marlin::text
