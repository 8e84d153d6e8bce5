// Desktop entry files (the freedesktop.org format) for login autostart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marlin::platform {

// `path` as one quoted argument of an Exec value, before the string-value
// escapes of the file: inside the double quotes, '"', '`', '$' and '\' are
// escaped with a backslash (the quoting rule) and '%' is written "%%" (the
// field-code rule). None when the path cannot be written: it is not UTF-8 or
// holds a control character.
std::optional<std::string> desktop_exec_argument(std::string_view path);

// The whole autostart entry, as the key file writes it (the string-value
// rule doubles every backslash), that starts the program at `program_path`
// with no arguments; none when the path cannot be written (see above).
std::optional<std::string> autostart_desktop_entry(std::string_view program_path);

}  // namespace marlin::platform
