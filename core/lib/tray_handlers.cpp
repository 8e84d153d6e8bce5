/*
 * Turns the tray's menu choices and icon clicks into calls on the shell; any other id or click
 * does nothing.
 */
#include "core/lib/tray_handlers.hpp"

namespace marlin::lib {

void on_tray_menu_event(Shell& shell, std::string_view id) {
    if (id == "show") {
        // The callback may be unset; the choice then does nothing.
        if (shell.show_main_window) shell.show_main_window();
    } else if (id == "quit") {
        shell.app->exit(0);
    }
}

void on_tray_icon_event(Shell& shell, const TrayIconEvent& event) {
    if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
        event.state == TrayIconEvent::State::released && shell.show_main_window) {
        shell.show_main_window();
    }
}

}  // namespace marlin::lib
