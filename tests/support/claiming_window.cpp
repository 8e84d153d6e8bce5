/*
 * Opens its own X connection, puts up a small window carrying the given title and process id, and
 * holds the connection open, since closing it would take the window down too.
 */
#include "claiming_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace marlin::test_support {

ClaimingWindow::ClaimingWindow(const std::string& display_name, std::uint32_t claimed_pid, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XStoreName(display, window, title.c_str());
    // Xlib reads format 32 property data as an array of long, so the 32-bit id is widened before
    // its address is passed.
    const unsigned long claimed = claimed_pid;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&claimed), 1);
    XMapWindow(display, window);
    XSync(display, False);
    display_ = display;
}

ClaimingWindow::~ClaimingWindow() {
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace marlin::test_support
