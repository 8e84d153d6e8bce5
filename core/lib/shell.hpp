// The running launcher as hooks, tasks and commands see it: the shared
// services, the application handle and what the shell itself needs.
#pragma once

#include <functional>

#include "core/config/context.hpp"
#include "core/game/launches/launch_services.hpp"
#include "core/lib/service_registry.hpp"
#include "core/lib/shell_settings.hpp"
#include "core/lib/tray.hpp"
#include "core/platform/folder_picker.hpp"
#include "core/platform/url_opener.hpp"
#include "core/runtime/app_handle.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/join_handle.hpp"

#include <vector>

namespace marlin::lib {

struct Shell {
    ShellSettings settings;
    ServiceRegistry services;
    // Every reference below must outlive the shell.
    runtime::AppHandle* app = nullptr;
    // The window thread's executor: status pushes and the session-expiry
    // notice are posted to it.
    runtime::Executor* executor = nullptr;
    TrayHost* tray = nullptr;
    platform::UrlOpener* opener = nullptr;
    // The folder dialog of the folder commands, called on a blocking-pool
    // thread; none: every choice fails as a dialog without a result.
    platform::FolderPicker* picker = nullptr;
    // The application's default window icon; none when the build has none.
    const config::Icon* icon = nullptr;
    // Shows, restores and focuses the window "main"; main thread.
    std::function<void()> show_main_window;
    launches::LaunchServices launch;
    // The background tasks run until this is cancelled (never, in the
    // program).
    runtime::CancelToken stop;
    // The background tasks; the program never waits for them.
    std::vector<runtime::JoinHandle<void>> tasks;
};

}  // namespace marlin::lib
