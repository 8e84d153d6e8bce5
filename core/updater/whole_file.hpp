// Small files of the game folder read and written whole through its
// confined root: the backups of the player's settings and what belongs to
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/platform/confined_root.hpp"

namespace marlin::updater {

using Bytes = std::vector<std::uint8_t>;

// The whole file, or none when it cannot be opened or read.
std::optional<Bytes> read_whole(const platform::ConfinedRoot& root, std::string_view path);

// Writes `bytes` under `staged`, forces them to the disk and moves that file
// over `target`, so that `target` only ever holds whole contents: its old
// ones or these. Whatever stands under `target` (a second name of an outside
// file included) is replaced as an entry, never written. `staged` is gone
// afterwards, also on failure.
bool replace_whole(const platform::ConfinedRoot& root, std::string_view staged, std::string_view target,
                   std::span<const std::uint8_t> bytes);

}  // namespace marlin::updater
