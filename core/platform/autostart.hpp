// The per-user entry that starts the launcher when the user signs in. The
// rules of when the setting counts as on live in core/settings; this is
// only the store.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/environment.hpp"
#include "core/platform/os_error.hpp"

namespace marlin::platform {

struct AutostartEntry {
    enum class State {
        missing,      // no entry
        not_regular,  // something other than a regular file holds the entry's name
        too_large,    // larger than the limit the reader asked for
        present,      // read: see content
    };
    State state = State::missing;
    std::string content;  // the whole entry, when present
};

class Autostart {
public:
    virtual ~Autostart() = default;

    // Reads the entry afresh (nothing is cached), refusing to read more
    // than `max_bytes`.
    virtual OsResult<AutostartEntry> read(std::size_t max_bytes) = 0;
    // Creates or replaces the entry with `content`, atomically.
    virtual OsResult<void> write(std::string_view content) = 0;
    // Removes the entry; a missing entry counts as removed.
    virtual OsResult<void> remove() = 0;
    // The content of an entry that starts the running program, built from
    // its path as the system reports it now. Fails when that path cannot be
    // found or cannot be expressed in an entry.
    virtual OsResult<std::string> entry_for_this_program() = 0;
};

// The current user's entry for this program, in the autostart folder of
// user_folders.hpp. Fails when that folder cannot be resolved.
OsResult<std::unique_ptr<Autostart>> user_autostart(const EnvLookup& env = process_env());

}  // namespace marlin::platform
