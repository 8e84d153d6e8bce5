/*
 * Keeps the login autostart entry as one file in a given folder: reads it under a size limit,
 * replaces it atomically or removes it. Composing the text for the running program is a separate
 * step that leaves the entry alone; the result takes effect only once it is passed to write().
 */
#include "core/platform/linux/xdg_autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform/atomic_replace.hpp"
#include "core/platform/file_read.hpp"
#include "core/platform/linux/desktop_entry.hpp"
#include "core/platform/program_path.hpp"
#include "core/platform/user_folders.hpp"

namespace marlin::platform {

XdgAutostart::XdgAutostart(std::filesystem::path folder, ProgramPath program)
    : entry_(std::move(folder) / kAutostartEntryName), program_(std::move(program)) {
    if (!program_) program_ = [] { return program_path(); };
}

// Conditions a caller can act on, such as a missing or oversized entry, are returned as states
// with empty content; only other failures become errors.
OsResult<AutostartEntry> XdgAutostart::read(std::size_t max_bytes) {
    auto content = read_file(entry_, max_bytes);
    if (content) return AutostartEntry{AutostartEntry::State::present, std::move(*content)};
    switch (content.error().kind) {
        case ErrorKind::not_found: return AutostartEntry{AutostartEntry::State::missing, {}};
        case ErrorKind::is_directory:
        case ErrorKind::not_regular: return AutostartEntry{AutostartEntry::State::not_regular, {}};
        case ErrorKind::too_large: return AutostartEntry{AutostartEntry::State::too_large, {}};
        default: return std::unexpected(content.error());
    }
}

OsResult<void> XdgAutostart::write(std::string_view content) { return replace_file_atomically(entry_, content); }

OsResult<void> XdgAutostart::remove() {
    // An entry that is already missing counts as removed, so repeated calls succeed.
    if (::unlink(entry_.c_str()) == 0 || errno == ENOENT) return {};
    return std::unexpected(OsError::from_errno(errno, "remove autostart entry"));
}

OsResult<std::string> XdgAutostart::entry_for_this_program() {
    auto path = program_();
    if (!path) return std::unexpected(path.error());
    auto entry = autostart_desktop_entry(path->native());
    // Some paths have no desktop entry form; the empty result becomes an error here, before
    // anything is written.
    if (!entry) return os_fail(ErrorKind::other, "program path cannot be written in a desktop entry");
    return std::move(*entry);
}

OsResult<std::unique_ptr<Autostart>> user_autostart(const EnvLookup& env) {
    auto folder = autostart_dir(env);
    if (!folder) return std::unexpected(folder.error());
    return std::unique_ptr<Autostart>(std::make_unique<XdgAutostart>(std::move(*folder)));
}

}  // namespace marlin::platform
