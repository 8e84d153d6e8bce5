// Semantic versions (SemVer 2.0.0): strict reading, precedence, writing.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/error.hpp"

namespace marlin::text {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
    std::vector<std::string> build;        // dot-separated identifiers after "+"

    // Exactly the SemVer 2.0.0 grammar: MAJOR.MINOR.PATCH with no leading
    // zeros, then optionally "-" and pre-release identifiers, then optionally
    // "+" and build identifiers; identifiers are non-empty runs of
    // [0-9A-Za-z-], numeric pre-release identifiers without leading zeros.
    // No "v" prefix, no white space. A core number above 2^64-1 is refused.
    static Expected<SemanticVersion> parse(std::string_view text);

    // The text form; for a parsed version the text it was read from.
    std::string to_string() const;

    // Equal in every part, build identifiers included. Precedence, which
    // ignores them, is `compare_precedence`.
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// SemVer 2.0.0 precedence: core numbers numerically; a version with a
// pre-release part before the same version without; pre-release identifiers
// left to right, numeric ones numerically and before alphanumeric ones,
// alphanumeric ones by ASCII order, a shorter list first when all shared
// identifiers are equal. Build identifiers are ignored.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) noexcept;

// The text without its leading "v" characters, all of them ("vv1.0.0"
// gives "1.0.0"): release documents and signature comments may write a
// version that way, and only what follows is read as the version.
std::string_view drop_leading_v(std::string_view text) noexcept;

}  // namespace marlin::text
