#include "core/platform/linux/x11_connection.hpp"

#include <mutex>
#include <set>

namespace marlin::platform {

namespace {

// The handler is process-wide: it knows the displays of this file.
struct ErrorRouting {
    std::mutex mutex;
    // A display closed here and one opened elsewhere can share an address
    // for a moment; each registration is taken back on its own.
    std::multiset<Display*> ours;
    XErrorHandler previous = nullptr;
};

ErrorRouting& routing() {
    static ErrorRouting* const kShared = new ErrorRouting();
    return *kShared;
}

int route_x_error(Display* display, XErrorEvent* event) {
    ErrorRouting& shared = routing();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.ours.contains(display)) return 0;
        previous = shared.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

void prepare_xlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XErrorHandler previous = XSetErrorHandler(route_x_error);
        std::lock_guard lock(routing().mutex);
        routing().previous = previous;
    });
}

}  // namespace

X11Connection::X11Connection(const std::string& name) {
    prepare_xlib();
    display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display_ == nullptr) return;
    std::lock_guard lock(routing().mutex);
    routing().ours.insert(display_);
}

X11Connection::~X11Connection() {
    if (display_ == nullptr) return;
    // Closing syncs: the errors still on their way arrive while the
    // display is known as ours.
    XCloseDisplay(display_);
    std::lock_guard lock(routing().mutex);
    routing().ours.erase(routing().ours.find(display_));
}

}  // namespace marlin::platform
