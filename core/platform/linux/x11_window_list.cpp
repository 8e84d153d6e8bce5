#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/platform/window_list.hpp"

namespace marlin::platform {

namespace {

// Windows come and go while they are walked; a request about one that has
// gone must not end the program, which is what Xlib's default handler does.
// The handler is process-wide, so errors on displays opened elsewhere go on
// to the handler that was there before.
struct ErrorRouting {
    std::mutex mutex;
    std::set<Display*> ours;
    XErrorHandler previous = nullptr;
};

ErrorRouting& routing() {
    static ErrorRouting* const shared = new ErrorRouting();
    return *shared;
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

void own_display(Display* display, bool ours) {
    std::lock_guard lock(routing().mutex);
    if (ours) {
        routing().ours.insert(display);
    } else {
        routing().ours.erase(display);
    }
}

// Deeper trees than this are not walked (a hostile client could nest
// windows without end).
constexpr int max_depth = 32;

class X11WindowList final : public WindowList {
public:
    explicit X11WindowList(std::string name) : name_(std::move(name)) {}
    ~X11WindowList() override {
        if (display_ == nullptr) return;
        XCloseDisplay(display_);
        own_display(display_, false);
    }

    OsResult<void> enumerate(const std::function<bool(const WindowInfo&)>& visit) override {
        if (display_ == nullptr) {
            prepare_xlib();
            display_ = XOpenDisplay(name_.empty() ? nullptr : name_.c_str());
            if (display_ == nullptr) return os_fail(ErrorKind::other, "open X display");
            own_display(display_, true);
            int event_base = 0;
            int error_base = 0;
            has_xres_ = XResQueryExtension(display_, &event_base, &error_base) != 0;
            net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
        }
        std::vector<Window> stack{DefaultRootWindow(display_)};
        std::vector<int> depths{0};
        bool root = true;
        while (!stack.empty()) {
            const Window window = stack.back();
            const int depth = depths.back();
            stack.pop_back();
            depths.pop_back();
            if (!root) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display_, window, &attributes) == 0) continue;
                WindowInfo info;
                info.viewable = attributes.map_state == IsViewable;
                info.owner_pid = owner_of(window);
                if (!visit(info)) return {};
            }
            root = false;
            if (depth >= max_depth) continue;
            Window root_return = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, window, &root_return, &parent, &children, &count) == 0) continue;
            // Topmost last in the reply; pushed so that it is visited first.
            for (unsigned i = 0; i < count; ++i) {
                stack.push_back(children[i]);
                depths.push_back(depth + 1);
            }
            if (children != nullptr) XFree(children);
        }
        return {};
    }

private:
    std::optional<std::uint32_t> owner_of(Window window) {
        if (has_xres_) {
            XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
            long count = 0;
            XResClientIdValue* values = nullptr;
            std::optional<std::uint32_t> pid;
            if (XResQueryClientIds(display_, 1, &spec, &count, &values) == Success) {
                for (long i = 0; i < count; ++i) {
                    const pid_t found = XResGetClientPid(&values[i]);
                    if (found > 0) pid = static_cast<std::uint32_t>(found);
                }
                XResClientIdsDestroy(count, values);
            }
            return pid;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::optional<std::uint32_t> pid;
        if (XGetWindowProperty(display_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            type == XA_CARDINAL && format == 32 && items == 1 && data != nullptr) {
            // Format 32 comes back as longs.
            const unsigned long value = *reinterpret_cast<unsigned long*>(data);
            if (value > 0 && value <= 0x7fffffffUL) pid = static_cast<std::uint32_t>(value);
        }
        if (data != nullptr) XFree(data);
        return pid;
    }

    std::string name_;
    Display* display_ = nullptr;
    bool has_xres_ = false;
    Atom net_wm_pid_ = None;
};

}  // namespace

std::unique_ptr<WindowList> x11_window_list(std::string display_name) {
    return std::make_unique<X11WindowList>(std::move(display_name));
}

}  // namespace marlin::platform
