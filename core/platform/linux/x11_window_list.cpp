/*
 * Lists the windows of an X display by walking its window tree from the default root, depth first,
 * and reports for each one whether it is viewable and which process owns it. The first enumerate()
 * opens the connection and finds out how owners can be looked up; later calls reuse both. Windows
 * may vanish during the walk, so failed requests skip a window instead of ending the enumeration.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/platform/linux/x11_connection.hpp"
#include "core/platform/window_list.hpp"

namespace marlin::platform {

namespace {

// Deeper trees than this are not walked (a hostile client could nest
// windows without end).
constexpr int kMaxDepth = 32;

class X11WindowList final : public WindowList {
public:
    explicit X11WindowList(std::string name) : name_(std::move(name)) {}

    OsResult<void> enumerate(const std::function<bool(const WindowInfo&)>& visit) override {
        if (display_ == nullptr) {
            // Windows come and go while they are walked.
            connection_.emplace(name_);
            display_ = connection_->display();
            if (display_ == nullptr) {
                // display_ stays null after a failed open, so the next call tries again.
                connection_.reset();
                return os_fail(ErrorKind::other, "open X display");
            }
            int event_base = 0;
            int error_base = 0;
            has_xres_ = XResQueryExtension(display_, &event_base, &error_base) != 0;
            net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
        }
        // An explicit stack replaces recursion; `stack` and `depths` are pushed and popped
        // together, so equal positions belong to the same window.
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
                // The window has gone: it is not reported and its children are not queried.
                if (XGetWindowAttributes(display_, window, &attributes) == 0) continue;
                WindowInfo info;
                info.viewable = attributes.map_state == IsViewable;
                info.owner_pid = owner_of(window);
                // A visitor that returns false ends the whole walk, which still counts as success.
                if (!visit(info)) return {};
            }
            root = false;
            // The root has depth 0, so windows at depth 32 are still visited but their children
            // are not.
            if (depth >= kMaxDepth) continue;
            Window root_return = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, window, &root_return, &parent, &children, &count) == 0) continue;
            // Topmost last in the reply; pushed so that it is visited first.
            for (unsigned i = 0; i < count; ++i) {
                // For children A, B, C the stack pops C first, and everything below C is visited
                // before B.
                stack.push_back(children[i]);
                depths.push_back(depth + 1);
            }
            if (children != nullptr) XFree(children);
        }
        return {};
    }

private:
    std::optional<std::uint32_t> owner_of(Window window) {
        // With the XRes extension its answer is final: when it gives no positive pid, the owner
        // stays unknown and _NET_WM_PID is not consulted.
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
        // Asks for a single 32-bit item; a property of another type or format, or an absent one,
        // leaves the owner unknown.
        if (XGetWindowProperty(display_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            type == XA_CARDINAL && format == 32 && items == 1 && data != nullptr) {
            // Format 32 comes back as longs.
            const unsigned long value = *reinterpret_cast<unsigned long*>(data);
            // Keeps only values that fit a positive signed 32-bit pid: 0 and 0x80000000 are both
            // dropped.
            if (value > 0 && value <= 0x7fffffffUL) pid = static_cast<std::uint32_t>(value);
        }
        if (data != nullptr) XFree(data);
        return pid;
    }

    std::string name_;
    std::optional<X11Connection> connection_;
    // Borrowed from connection_, and valid only as long as that holds the connection.
    Display* display_ = nullptr;
    bool has_xres_ = false;
    Atom net_wm_pid_ = None;
};

}  // namespace

std::unique_ptr<WindowList> x11_window_list(std::string display_name) {
    return std::make_unique<X11WindowList>(std::move(display_name));
}

}  // namespace marlin::platform
