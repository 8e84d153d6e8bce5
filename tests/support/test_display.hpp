// The test display as one more of its clients sees it, while the test
// programs beside this one open and close their windows: a window that
// went between listing and asking is skipped, and no error the server
// sends back ends the test program.
#pragma once

#include <cstdint>
#include <optional>

#include "core/platform/linux/x11_connection.hpp"

namespace marlin::test_support {

class TestDisplay {
public:
    // DISPLAY; opened() tells whether it could be reached.
    TestDisplay();

    bool opened() const noexcept { return connection_.display() != nullptr; }

    // A viewable top-level window whose _NET_WM_PID is `pid`.
    std::optional<Window> top_window_of(std::uint32_t pid);

    // WM_DELETE_WINDOW, as a window manager sends it when the window's
    // close button is pressed.
    void ask_to_close(Window window);

private:
    platform::X11Connection connection_;
};

}  // namespace marlin::test_support
