/*
 * Carries out window, second-start and exit events by calling the application or a service looked
 * up in the registry. A focus gain on "main" goes through a spawned task to the update check; a
 * service the registry does not give is skipped.
 */
#include "core/lib/window_hooks.hpp"

#include "core/presence/presence.hpp"
#include "core/runtime/spawn.hpp"
#include "core/self_update/self_updater.hpp"

namespace marlin::lib {

void show_main_window(framework::Application& application) { application.show_window("main"); }

void set_window_aside(framework::Application& application, const framework::TrayHost* tray, std::string_view label) {
    // A null tray counts as no icon, so the window is minimised and stays reachable.
    if (tray != nullptr && tray->icon_shown()) {
        application.hide_window(label);
    } else {
        application.minimize_window(label);
    }
}

void on_second_instance(framework::Application& application) { show_main_window(application); }

// The spawned task holds services by reference, so the registry must outlive it.
void on_window_event(const ServiceRegistry& services, std::string_view label) {
    if (label != "main") return;
    (void)runtime::spawn([&services] { focus_update_check(services); });
}

void focus_update_check(const ServiceRegistry& services) {
    if (auto updater = services.get<self_update::SelfUpdater>()) updater->check_if_due();
}

void on_run_event(const ServiceRegistry& services) {
    if (auto presence = services.get<presence::Presence>()) presence->shutdown();
}

}  // namespace marlin::lib
