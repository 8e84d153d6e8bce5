// Writing an edition's configuration record to its file.
#pragma once

#include <filesystem>

#include "core/models/game_config.hpp"
#include "core/platform/atomic_replace.hpp"
#include "core/platform/os_error.hpp"

namespace marlin::settings {

// Replaces the file at `target` with the record's text, atomically: the text
// is built first (a record that cannot be written touches no file), then
// written through platform::replace_file_atomically. On any failure the
// target keeps its previous content.
platform::OsResult<void> write_config_file(const std::filesystem::path& target, const game::Config& config,
                                           const platform::ReplaceFaults* faults = nullptr);

}  // namespace marlin::settings
