// Opening a web address with the user's default handler (normally the
// browser). Only the http and https addresses that the launcher itself
// builds are handed on: nothing that could be read as an option, a file
// or a command by the handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Starts the default handler on `url` and returns without waiting for
    // it. Fails, starting nothing, when is_openable_url refuses the text,
    // and when the handler program cannot be started.
    virtual OsResult<void> open(std::string_view url) = 0;
};

// True for the text form of an http or https URL as the URL parser writes
// it: "http://" or "https://" (lower case) followed by at least one
// character, and only visible ASCII throughout (no space, no control
// character, nothing outside ASCII).
constexpr bool is_openable_url(std::string_view url) noexcept {
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    if (rest.empty()) return false;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) return false;
    }
    return true;
}

// The name of the desktop's URL handler program, looked up on PATH.
inline constexpr std::string_view kDesktopUrlHandler = "xdg-open";

// Runs `program URL` (looked up on PATH unless it contains a "/") with an
// argument vector, never through a shell, in a session of its own with
// standard input from /dev/null. The handler is reaped once it ends, so it
// never lingers as a zombie, and it is never waited for by open().
std::unique_ptr<UrlOpener> system_url_opener(std::string program = std::string(kDesktopUrlHandler));

}  // namespace marlin::platform
