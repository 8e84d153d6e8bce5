// The toolkit's tray on the test display, which has no tray host: the menu
// and the icon are still made, and an icon without pixels is refused.
#include "core/framework/tray.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>

#include "core/framework/main_loop_executor.hpp"

namespace marlin::framework {
namespace {

TEST(SystemTray, BuildsItsMenuAndIconWithoutATrayHost) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    MainLoopExecutor main_loop;
    auto host = system_tray_host(main_loop);
    auto menu = host->build_menu({{"show", "Abrir launcher", true}, {"play_last", "Jugar", false}, {"quit", "Cerrar", true}});
    ASSERT_TRUE(menu.has_value());
    EXPECT_TRUE((*menu)->set_label("show", "Open launcher"));
    EXPECT_FALSE((*menu)->set_label("nothing", "ignored"));

    // From another thread the relabelling waits for the window's thread.
    auto relabelled = std::async(std::launch::async, [&] { return (*menu)->set_label("quit", "Quit launcher"); });
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (relabelled.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(relabelled.get());

    config::Icon empty;
    EXPECT_FALSE(host->build_icon({&empty, "L2 Marlin Launcher", *menu, {}, {}}).has_value());
    config::Icon icon{2, 2, std::vector<std::uint8_t>(16, 255)};
    EXPECT_TRUE(host->build_icon({&icon, "L2 Marlin Launcher", *menu, {}, {}}).has_value());
}

}  // namespace
}  // namespace marlin::framework
