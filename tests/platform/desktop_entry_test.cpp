#include "core/platform/linux/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace marlin::platform {
namespace {

TEST(DesktopEntry, ExecArgumentQuoting) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> written;  // as it stands in the file
    };
    const Case cases[] = {
        {"/opt/marlin/launcher", R"("/opt/marlin/launcher")"},
        {"/home/u/My Games/launcher", R"("/home/u/My Games/launcher")"},
        {"/home/josé/launcher", R"("/home/josé/launcher")"},
        // Quoting-rule escapes, whose backslash the string rule doubles.
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a`b", R"("/a\\`b")"},
        {"/a$HOME", R"("/a\\$HOME")"},
        // A literal backslash: escaped for quoting, then both doubled.
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%/launcher", R"("/100%%/launcher")"},
        {"/a'b;c&d|e", R"("/a'b;c&d|e")"},
        // Cannot be written: control characters and bytes that are not UTF-8.
        {"/a\nExec=/bin/evil", std::nullopt},
        {"/a\tb", std::nullopt},
        {"/a\x7f", std::nullopt},
        {"/a\xff", std::nullopt},
    };
    // The Exec value as the entry's file holds it.
    const auto exec_in_file = [](std::string_view path) -> std::optional<std::string> {
        const auto entry = autostart_desktop_entry(path);
        if (!entry) return std::nullopt;
        const auto start = entry->find("\nExec=") + 6;
        return entry->substr(start, entry->find('\n', start) - start);
    };
    for (const auto& c : cases) {
        const auto got = exec_in_file(c.path);
        if (c.written) {
            ASSERT_TRUE(got.has_value()) << c.path;
            EXPECT_EQ(*got, *c.written) << c.path;
        } else {
            EXPECT_FALSE(got.has_value()) << c.path;
        }
    }
}

TEST(DesktopEntry, AutostartEntryStartsTheProgramWithoutArguments) {
    EXPECT_EQ(autostart_desktop_entry("/opt/marlin/launcher"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=L2 Marlin Launcher\n"
              "Exec=\"/opt/marlin/launcher\"\n"
              "Terminal=false\n");
    EXPECT_EQ(autostart_desktop_entry("/a\nb"), std::nullopt);
}

}  // namespace
}  // namespace marlin::platform
