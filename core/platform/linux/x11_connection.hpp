// A connection to an X display whose protocol errors never end the process.
// Windows of other clients come and go while the launcher walks them and
// asks about them; the error a request about a window that has gone gets
// back would end the program through Xlib's default handler. On this
// connection the request's own result tells the caller instead
// (XGetWindowProperty fails, XGetWindowAttributes returns 0, ...), an
// error of a request without a result is dropped, and errors on displays
// opened elsewhere go on to the handler that was there before.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace marlin::platform {

class X11Connection {
public:
    // `name` as DISPLAY would give it; empty for DISPLAY itself.
    explicit X11Connection(const std::string& name);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Null when the display could not be opened.
    Display* display() const noexcept { return display_; }

private:
    Display* display_ = nullptr;
};

}  // namespace marlin::platform
