// The toolkit's tray on the test display, which has no tray host: the menu
// and the icon are still made, and an icon without pixels is refused.
#include "core/framework/tray.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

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

    config::Icon empty;
    EXPECT_FALSE(host->build_icon({&empty, "L2 Marlin Launcher", *menu, {}, {}}).has_value());
    config::Icon icon{2, 2, std::vector<std::uint8_t>(16, 255)};
    EXPECT_TRUE(host->build_icon({&icon, "L2 Marlin Launcher", *menu, {}, {}}).has_value());
}

}  // namespace
}  // namespace marlin::framework
