// The windows on the user's display, as far as the launcher asks about
// them: which process owns each one and whether it can be seen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

struct WindowInfo {
    // The owning process as the display server knows it; none when it
    // cannot tell.
    std::optional<std::uint32_t> owner_pid;
    // Mapped, and every window above it too.
    bool viewable = false;
};

class WindowList {
public:
    virtual ~WindowList() = default;

    // Calls `visit` for the windows below the root, parents before their
    // children, until it answers false. Fails when the display cannot be
    // reached; a window that vanishes during the walk is skipped.
    virtual OsResult<void> enumerate(const std::function<bool(const WindowInfo&)>& visit) = 0;
};

// The X display `display_name` (as DISPLAY would name it). The owner of a
// window is the client the X-Resource extension names for it; only a server
// without that extension leaves it to the window's _NET_WM_PID property,
// which any program may set. The connection is opened on the first
// enumeration and kept by the object.
std::unique_ptr<WindowList> x11_window_list(std::string display_name);

}  // namespace marlin::platform
