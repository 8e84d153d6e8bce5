#include "core/lib/window_hooks.hpp"

#include "core/runtime/spawn.hpp"
#include "core/self_update/self_updater.hpp"

namespace marlin::lib {

void on_window_focus(const ServiceRegistry& services, std::string_view label) {
    if (label != "main") return;
    (void)runtime::spawn([&services] {
        if (auto updater = services.get<self_update::SelfUpdater>()) updater->check_if_due();
    });
}

}  // namespace marlin::lib
