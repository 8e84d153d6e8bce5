/*
 * Reports and changes whether the launcher starts with the user's session. The overloads without a
 * store open the current user's own and pass it to those that take one. Setting ends in the same
 * check that reporting uses, so its answer comes from the stored entry and not from the request.
 */
#include "core/settings/start_with_login.hpp"

#include <utility>

namespace marlin::startup {

namespace {

models::Unexpected startup_failed() { return models::fail(Code::STARTUP_FAILED); }

}  // namespace

Result<std::string> run_command_line(platform::Autostart& store) {
    auto entry = store.entry_for_this_program();
    if (!entry) return startup_failed();
    return std::move(*entry);
}

Result<bool> is_start_with_windows(platform::Autostart& store) {
    auto entry = store.read(kMaxEntryBytes);
    if (!entry) return startup_failed();
    switch (entry->state) {
        case platform::AutostartEntry::State::missing: return false;
        case platform::AutostartEntry::State::not_regular:
        case platform::AutostartEntry::State::too_large: return startup_failed();
        case platform::AutostartEntry::State::present: break;
    }
    // The expected text is built only for a present entry, so a missing one reads as off even when
    // the program's path cannot be found.
    auto expected = run_command_line(store);
    if (!expected) return std::unexpected(expected.error());
    return entry->content == *expected;
}

Result<bool> set_start_with_windows(platform::Autostart& store, bool enabled) {
    if (enabled) {
        auto line = run_command_line(store);
        if (!line) return std::unexpected(line.error());
        if (!store.write(*line)) return startup_failed();
    } else {
        if (!store.remove()) return startup_failed();
    }
    // Enabling can still return false, if the entry does not match when read back.
    return is_start_with_windows(store);
}

Result<bool> is_start_with_windows() {
    auto store = platform::user_autostart(platform::process_env());
    if (!store) return startup_failed();
    return is_start_with_windows(**store);
}

Result<bool> set_start_with_windows(bool enabled) {
    auto store = platform::user_autostart(platform::process_env());
    if (!store) return startup_failed();
    return set_start_with_windows(**store, enabled);
}

}  // namespace marlin::startup
