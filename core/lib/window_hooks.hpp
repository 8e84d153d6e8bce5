// The window's hooks: bringing it to the front, the second start's
// hand-over, the focus check and the exit.
#pragma once

#include <string_view>

#include "core/framework/application.hpp"
#include "core/framework/tray.hpp"
#include "core/lib/service_registry.hpp"

namespace marlin::lib {

// Show, restore, focus, in this order; returns without waiting for them.
void show_main_window(framework::Application& application);

// Puts the window out of the way (after a play that leaves the launcher
// open): hidden where the tray shows its icon, which brings it back;
// elsewhere minimised, so the desktop's own list of windows still reaches
// it. show_main_window undoes either. Main thread.
void set_window_aside(framework::Application& application, const framework::TrayHost* tray, std::string_view label);

// A second start's command line and folder are not read: it only brings
// the running window to the front.
void on_second_instance(framework::Application& application);

// The framework reports the focus gains of its windows here; one of "main"
// starts focus_update_check on the runtime.
void on_window_event(const ServiceRegistry& services, std::string_view label);

// A launcher-update check, run only when the self-update's own rules allow
// it; its outcome is in the self-update's status.
void focus_update_check(const ServiceRegistry& services);

// At exit: the presence worker is stopped (at most its shutdown limit).
void on_run_event(const ServiceRegistry& services);

}  // namespace marlin::lib
