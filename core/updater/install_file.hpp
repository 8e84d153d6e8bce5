// The last step of a download: the verified staging file moved over the
// file's path in the game folder.
#pragma once

#include <string_view>

#include "core/models/error_record.hpp"
#include "core/platform/confined_root.hpp"
#include "core/updater/confinement.hpp"

namespace marlin::updater {

// On Windows every installed file is handed to the file system's overlay
// compression just before it is moved into place. Linux has no per-file
// equivalent (file systems that compress do it by mount or folder
// settings, for every file alike), so here the step does nothing. It keeps
// its place in the install sequence so that the steps stay the same on
// every system, and like the original it never fails.
void mark_overlay_compressed(const platform::ConfinedRoot& root, std::string_view path) noexcept;

// True for a file the system runs as a program: Windows does so by its
// name's ".exe" ending (any letter case), here the file needs its execute
// bits, which a downloaded file never has.
bool installs_as_program(std::string_view target) noexcept;

// Creates the folders above `target` (ensure_parent: its error), looks
// `staged` up without following links (safe_metadata: its error), makes it
// runnable when installs_as_program(target) (a failure is "UPDATE_WRITE"),
// marks it (mark_overlay_compressed) and moves it over `target` through
// the root, replacing a file there; a failed move is "UPDATE_WRITE" and
// leaves both the staged file and the old file as they were. Gives the
// installed file as it is looked up right after the move (safe_metadata:
// its error; a file gone at once is "UPDATE_WRITE").
Result<Metadata> install_staged_file(const platform::ConfinedRoot& root, std::string_view staged,
                                     std::string_view target);

}  // namespace marlin::updater
