// The toolkit's tray on the test display, which has no tray host: the menu
// and the icon are still made, an icon without pixels is refused, and the
// icon counts as shown only once a notification area has taken it in.
#include "core/framework/tray.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

// Last of the system headers: Xlib's macros (None, Bool) would break gtest's.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "core/framework/main_loop_executor.hpp"
#include "framework/main_context_wait.hpp"
#include "support/child_test.hpp"

namespace marlin::framework {
namespace {

using test_support::iterate_until;

// A desktop panel's notification area, as small as the tray protocol
// allows: it owns the screen's tray selection and embeds every icon that
// asks to dock.
class NotificationArea {
public:
    NotificationArea() {
        panel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_container_add(GTK_CONTAINER(panel_), box_);
        gtk_widget_show_all(panel_);
        GdkWindow* window = gtk_widget_get_window(panel_);
        char name[40];
        std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d",
                      gdk_x11_screen_get_screen_number(gdk_screen_get_default()));
        owned_ = gdk_selection_owner_set(window, gdk_atom_intern(name, FALSE), GDK_CURRENT_TIME, TRUE) != FALSE;
        opcode_ = gdk_x11_get_xatom_by_name("_NET_SYSTEM_TRAY_OPCODE");
        gdk_window_add_filter(window, on_event, this);
    }
    ~NotificationArea() {
        gdk_window_remove_filter(gtk_widget_get_window(panel_), on_event, this);
        gtk_widget_destroy(panel_);
    }
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

    bool owned() const { return owned_; }

private:
    static GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<NotificationArea*>(data);
        const auto* event = static_cast<const XEvent*>(native);
        constexpr long kRequestDock = 0;
        if (event->type != ClientMessage || event->xclient.message_type != self->opcode_ ||
            event->xclient.data.l[1] != kRequestDock) {
            return GDK_FILTER_CONTINUE;
        }
        GtkWidget* socket = gtk_socket_new();
        gtk_box_pack_start(GTK_BOX(self->box_), socket, FALSE, FALSE, 0);
        gtk_widget_show(socket);
        gtk_socket_add_id(GTK_SOCKET(socket), static_cast<Window>(event->xclient.data.l[2]));
        return GDK_FILTER_REMOVE;
    }

    GtkWidget* panel_ = nullptr;
    GtkWidget* box_ = nullptr;
    Atom opcode_ = 0;
    bool owned_ = false;
};

TEST(SystemTray, BuildsItsMenuAndIconWithoutATrayHost) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    MainLoopExecutor main_loop;
    auto host = system_tray_host(main_loop);
    auto menu =
        host->build_menu({{"show", "Abrir launcher", true}, {"play_last", "Jugar", false}, {"quit", "Cerrar", true}});
    ASSERT_TRUE(menu.has_value());
    EXPECT_TRUE((*menu)->set_label("show", "Open launcher"));
    EXPECT_FALSE((*menu)->set_label("nothing", "ignored"));

    // From another thread the relabelling waits for the window's thread.
    auto relabelled = std::async(std::launch::async, [&] { return (*menu)->set_label("quit", "Quit launcher"); });
    iterate_until([&] { return relabelled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(relabelled.get());

    config::Icon empty;
    EXPECT_FALSE(host->build_icon({&empty, "L2 Marlin Launcher", *menu, {}, {}}).has_value());
    EXPECT_FALSE(host->icon_shown());
    config::Icon icon{2, 2, std::vector<std::uint8_t>(16, 255)};
    EXPECT_TRUE(host->build_icon({&icon, "L2 Marlin Launcher", *menu, {}, {}}).has_value());
    // Nothing takes it in: a window hidden now could not be brought back by it.
    iterate_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(host->icon_shown());
}

// In a process of its own: the notification area must be there before the
// icon looks for one, and must not be there for the other cases.
TEST(SystemTray, AnIconTakenInByANotificationAreaIsShown) {
    if (!test_support::in_child_test()) {
        const auto outcome = test_support::run_current_test_in_child({}, std::chrono::seconds(60));
        ASSERT_TRUE(outcome.finished) << "the tray test hung";
        EXPECT_EQ(outcome.exit_code, 0);
        return;
    }
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    NotificationArea area;
    ASSERT_TRUE(area.owned());
    MainLoopExecutor main_loop;
    auto host = system_tray_host(main_loop);
    auto menu = host->build_menu({{"show", "Abrir launcher", true}});
    ASSERT_TRUE(menu.has_value());
    config::Icon icon{2, 2, std::vector<std::uint8_t>(16, 255)};
    ASSERT_TRUE(host->build_icon({&icon, "L2 Marlin Launcher", *menu, {}, {}}).has_value());
    EXPECT_TRUE(iterate_until([&] { return host->icon_shown(); }));
}

}  // namespace
}  // namespace marlin::framework
