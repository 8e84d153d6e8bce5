/*
 * Builds the text of an autostart entry in two layers of escaping. The program path is first
 * quoted as an Exec argument, and GLib's key file then adds its own escapes as it writes the
 * values. So a path with "$" gets one backslash from the first step and has two in the finished
 * file.
 */
#include "core/platform/linux/desktop_entry.hpp"

#include <glib.h>

#include <memory>

#include "core/text/utf8.hpp"

namespace marlin::platform {

// For example, /opt/a$b/50% becomes "/opt/a\$b/50%%", with the quotes included.
std::optional<std::string> desktop_exec_argument(std::string_view path) {
    if (!text::is_valid_utf8(path)) return std::nullopt;
    std::string out;
    out.reserve(path.size() + 2);
    out.push_back('"');
    for (const char c : path) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would pass for
        // control characters in the comparison below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        switch (c) {
            // Quoting rule: a backslash before the character.
            case '"':
            case '`':
            case '$':
            case '\\':
                out.push_back('\\');
                out.push_back(c);
                break;
            case '%': out += "%%"; break;
            default: out.push_back(c); break;
        }
    }
    out.push_back('"');
    return out;
}

std::optional<std::string> autostart_desktop_entry(std::string_view program_path) {
    auto exec = desktop_exec_argument(program_path);
    if (!exec) return std::nullopt;
    // The key file writes the string-value escapes (every backslash doubled).
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
    constexpr const char* kGroup = "Desktop Entry";
    g_key_file_set_string(file.get(), kGroup, "Type", "Application");
    g_key_file_set_string(file.get(), kGroup, "Name", "L2 Marlin Launcher");
    g_key_file_set_string(file.get(), kGroup, "Exec", exec->c_str());
    g_key_file_set_string(file.get(), kGroup, "Terminal", "false");
    gsize length = 0;
    // The buffer belongs to GLib's allocator, so it must be released with g_free.
    std::unique_ptr<gchar, decltype(&g_free)> data(g_key_file_to_data(file.get(), &length, nullptr), &g_free);
    if (!data) return std::nullopt;
    return std::string(data.get(), length);
}

}  // namespace marlin::platform
