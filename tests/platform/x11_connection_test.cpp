// Requests about a window another client has just destroyed, as happens
// while windows are walked beside programs that open and close theirs:
// each fails by its own result and the process goes on; errors on displays
// opened elsewhere still reach the handler that was there before. In a
// child process each, so that the handler is installed afresh and a
// regression ends only the child.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "support/child_test.hpp"

// Last: Xlib's macros clash with the test framework's names.
#include "core/platform/linux/x11_connection.hpp"

namespace marlin::platform {
namespace {

using test_support::in_child_test;
using test_support::run_current_test_in_child;

// A window made and destroyed by a connection of its own, which stays open:
// the window's id is in that client's range, so no other client can be
// given it meanwhile.
class VanishedWindow {
public:
    VanishedWindow() : other_(XOpenDisplay(nullptr)) {
        EXPECT_NE(other_, nullptr);
        if (other_ == nullptr) return;
        id_ = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 0, 0, 10, 10, 0, 0, 0);
        XSync(other_, False);
        XDestroyWindow(other_, id_);
        XSync(other_, False);
    }
    ~VanishedWindow() {
        if (other_ != nullptr) XCloseDisplay(other_);
    }
    VanishedWindow(const VanishedWindow&) = delete;
    VanishedWindow& operator=(const VanishedWindow&) = delete;

    Window id() const { return id_; }

private:
    Display* other_;
    Window id_ = None;
};

class X11ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_child_test() && std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
    }
    void run_in_child() {
        const auto outcome = run_current_test_in_child({}, std::chrono::seconds(30));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exit_code, 0) << "an X error ended the process";
    }
};

TEST_F(X11ConnectionTest, RequestsAboutAVanishedWindowFailWithoutEndingTheProcess) {
    if (!in_child_test()) return run_in_child();
    const VanishedWindow vanished;
    const Window gone = vanished.id();
    X11Connection connection("");
    Display* display = connection.display();
    ASSERT_NE(display, nullptr);

    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    EXPECT_NE(
        XGetWindowProperty(display, gone, pid, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data),
        Success);
    XWindowAttributes attributes{};
    EXPECT_EQ(XGetWindowAttributes(display, gone, &attributes), 0);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    EXPECT_EQ(XQueryTree(display, gone, &root, &parent, &children, &count), 0);
    // Without a reply: its error comes back later, here at the sync.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &event);
    XSync(display, False);
}

int errors_seen = 0;
int count_error(Display*, XErrorEvent* event) {
    if (event->error_code == BadWindow) ++errors_seen;
    return 0;
}

TEST_F(X11ConnectionTest, ErrorsOfOtherDisplaysGoToTheHandlerThatWasThere) {
    if (!in_child_test()) return run_in_child();
    XSetErrorHandler(count_error);
    const VanishedWindow vanished;
    const Window gone = vanished.id();
    X11Connection connection("");
    ASSERT_NE(connection.display(), nullptr);
    XWindowAttributes attributes{};
    EXPECT_EQ(XGetWindowAttributes(connection.display(), gone, &attributes), 0);
    EXPECT_EQ(errors_seen, 0);

    Display* elsewhere = XOpenDisplay(nullptr);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(XGetWindowAttributes(elsewhere, gone, &attributes), 0);
    EXPECT_GT(errors_seen, 0);
    XCloseDisplay(elsewhere);
}

}  // namespace
}  // namespace marlin::platform
