// The rule every manifest path and exclusion pattern must pass before the
// updater lets it near the game folder, and the compiled exclusion set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/text/glob.hpp"

namespace marlin::updater {

inline constexpr std::size_t kMaxPathBytes = 1024;
inline constexpr std::size_t kMaxExclusions = 256;

// The full Unicode lower-case mapping of a text (root locale, final sigma
// included: text::to_lower); none for ill-formed UTF-8.
std::optional<std::string> lower_case(std::string_view text);

// What a text given to the path rule is: a manifest file's path, or an
// exclusion pattern.
enum class PathKind : std::uint8_t { file, pattern };

// Nothing, or "UPDATE_PATH" when the text breaks a rule:
// 1. 1 to 1,024 bytes of well-formed UTF-8;
// 2. no character below U+0020 or from U+007F to U+009F, none of
//    \ : < > " | { } [ ], and (unless a pattern) neither "*" nor "?";
// 3. "/"-separated components, each non-empty and neither "." nor "..";
// 4. in a pattern, a component holding "**" is exactly "**";
// 5. no component ends in a space or a full stop;
// 6. no component whose text before its first full stop, lower-cased
//    (Unicode), is a device name: con, prn, aux, nul, conin$, conout$, or
//    com / lpt followed by exactly one of 1-9, ¹, ², ³;
// 7. in a file's path, the first component is not the staging folder in any
//    ASCII letter case (deeper components may be).
Result<void> validate_relative_path(std::string_view text, PathKind kind);

// The exclusion patterns checked (at most 256, each passing the rule as a
// pattern) and compiled into one set; any failure "UPDATE_PATH".
Result<text::GlobSet> exclusion_globs(std::span<const std::string> patterns);

}  // namespace marlin::updater
