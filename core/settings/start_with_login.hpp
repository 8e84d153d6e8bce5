// "Iniciar con la sesión del escritorio": whether the launcher starts when the user signs
// in. Its only store is the user's autostart entry of this program; every
// report reads it again.
#pragma once

#include <cstddef>
#include <string>

#include "core/models/error_record.hpp"
#include "core/platform/autostart.hpp"

namespace marlin::startup {

// An entry larger than this is refused rather than read (exactly this
// size is still read).
inline constexpr std::size_t kMaxEntryBytes = 32768;

// The entry that starts the running program, byte for byte as it is
// written. Fails with "STARTUP_FAILED" when the program's path cannot be
// found or written.
Result<std::string> run_command_line(platform::Autostart& store);

// On exactly when the entry exists, is a regular file of at most
// kMaxEntryBytes and its content equals run_command_line byte for byte
// with the same length: an entry for another copy of the launcher, an
// entry differing in letter case, or one edited in any way (for example
// disabled by the desktop) reads as off. An entry that is not a regular
// file, or is larger than the limit, fails with "STARTUP_FAILED" rather
// than reading as off; so does any read failure other than "missing".
Result<bool> is_start_with_windows(platform::Autostart& store);

// Enabling writes run_command_line as the entry (replacing any entry of
// that name); disabling removes the entry (a missing entry counts as
// removed). Returns the setting as read back afterwards. Every failure is
// "STARTUP_FAILED".
Result<bool> set_start_with_windows(platform::Autostart& store, bool enabled);

// The same on the current user's own entry (platform::user_autostart over
// the process environment).
Result<bool> is_start_with_windows();
Result<bool> set_start_with_windows(bool enabled);

}  // namespace marlin::startup
