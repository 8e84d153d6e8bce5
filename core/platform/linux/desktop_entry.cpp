#include "core/platform/linux/desktop_entry.hpp"

#include "core/text/utf8.hpp"

namespace marlin::platform {

std::optional<std::string> desktop_exec_argument(std::string_view path) {
    if (!text::is_valid_utf8(path)) return std::nullopt;
    std::string out;
    out.reserve(path.size() + 2);
    out.push_back('"');
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        switch (c) {
            // Quoting rule: backslash before the character; string rule:
            // that backslash itself is written doubled.
            case '"':
            case '`':
            case '$':
                out += "\\\\";
                out.push_back(c);
                break;
            case '\\':
                out += "\\\\\\\\";
                break;
            case '%':
                out += "%%";
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    out.push_back('"');
    return out;
}

std::optional<std::string> autostart_desktop_entry(std::string_view program_path) {
    auto exec = desktop_exec_argument(program_path);
    if (!exec) return std::nullopt;
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=L2 Marlin Launcher\n"
        "Exec=";
    entry += *exec;
    entry +=
        "\n"
        "Terminal=false\n";
    return entry;
}

}  // namespace marlin::platform
