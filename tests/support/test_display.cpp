/*
 * Finds a window of another process by its process ID and asks it to close, over the Xlib
 * connection held by the object. A test would pass the Window from top_window_of on to
 * ask_to_close. Without a display the first returns nothing and the second does nothing.
 */
#include "test_display.hpp"

#include <X11/Xatom.h>

namespace marlin::test_support {

TestDisplay::TestDisplay() : connection_("") {}

std::optional<Window> TestDisplay::top_window_of(std::uint32_t pid) {
    Display* display = connection_.display();
    std::optional<Window> found;
    if (display == nullptr) return found;
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Xlib hands back 32-bit properties as an array of unsigned long, even where long has 64
        // bits, hence the cast.
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && format == 32 && items == 1 && *reinterpret_cast<unsigned long*>(data) == pid) {
            XWindowAttributes attributes{};
            // A zero result means the attributes could not be read, for instance because the
            // window has gone; the search then moves on to the next child.
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
                found = children[i];
            }
        }
        if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
    return found;
}

void TestDisplay::ask_to_close(Window window) {
    Display* display = connection_.display();
    if (display == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // No reply is awaited, so the queued request has to be pushed out explicitly.
    XFlush(display);
}

}  // namespace marlin::test_support
