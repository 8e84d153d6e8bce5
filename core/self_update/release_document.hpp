// The release document that the launcher API answers to "self-update": the
// newest launcher's version, its installer address and the installer's
// minisign signature.
//
//   {"version": "v0.2.0",            (or "name"; leading "v"s dropped)
//    "notes": "...", "pub_date": "2024-06-01T12:00:00Z",   (optional)
//    "platforms": {"windows-x86_64-nsis": {"url": "...", "signature": "..."}},
//    "url": "...", "signature": "..."}   (required without "platforms")
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/models/error_record.hpp"
#include "core/text/semver.hpp"

namespace marlin::self_update {

// The installer kinds a "platforms" object is searched for, best first.
inline constexpr std::string_view kPreferredTarget = "windows-x86_64-nsis";
inline constexpr std::string_view kFallbackTarget = "windows-x86_64";

struct ReleaseRecord {
    text::SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // The installer address as the document writes it.
    std::string url;
    // The Base64 text of the installer's minisign signature file.
    std::string signature;

    // The version as it is shown and signed: without any leading "v".
    std::string version_text() const { return version.to_string(); }
};

// Reads `document` by the rules above (unknown keys ignored; an optional
// key may be null), then compares its version with `current` by
// precedence: none unless the release is strictly newer. Only a newer
// release needs a usable entry, so an older document without one is not
// an error. "LAUNCHER_UPDATE_METADATA" for a document that breaks a rule
// and for a newer release without a usable entry.
Result<std::optional<ReleaseRecord>> read_release_document(const json::Value& document,
                                                           const text::SemanticVersion& current);

}  // namespace marlin::self_update
