// What the tray's menu and icon do. Main thread.
#pragma once

#include <string_view>

#include "core/lib/shell.hpp"
#include "core/lib/tray.hpp"

namespace marlin::lib {

void on_tray_menu_event(Shell& shell, std::string_view id);
// Only a left click's release shows the window; the menu opens on the
// toolkit's own gesture.
void on_tray_icon_event(Shell& shell, const TrayIconEvent& event);

}  // namespace marlin::lib
