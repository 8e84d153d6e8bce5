// The program's log: structured records through the system logger (the
// journal when there is one, standard error otherwise), one domain per module
// ("marlin-updater", "marlin-session", ...). Never pass a secret here: no
// password, token, ticket, guard data or answer body.
#pragma once

#include <string_view>

namespace marlin::platform::log {

enum class Level { debug, info, warning, error };

void write(Level level, std::string_view domain, std::string_view message) noexcept;

inline void debug(std::string_view domain, std::string_view message) noexcept { write(Level::debug, domain, message); }
inline void info(std::string_view domain, std::string_view message) noexcept { write(Level::info, domain, message); }
inline void warning(std::string_view domain, std::string_view message) noexcept {
    write(Level::warning, domain, message);
}
inline void error(std::string_view domain, std::string_view message) noexcept { write(Level::error, domain, message); }

// Describes the exception being handled, for a `catch (...)` that turns it into
// a code: the `what()` text of a standard exception, else a fixed text.
// Call only inside a handler.
void caught(std::string_view domain, std::string_view context) noexcept;

}  // namespace marlin::platform::log
