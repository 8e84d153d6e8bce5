// The application handle of the running launcher: the framework's
// application seen through the interface that services use.
#pragma once

#include "core/framework/application.hpp"
#include "core/framework/tray.hpp"
#include "core/lib/window_hooks.hpp"
#include "core/runtime/app_handle.hpp"

namespace marlin::lib {

class ApplicationHandle final : public runtime::AppHandle {
public:
    // `tray` (none: a launcher without one) must outlive the handle.
    ApplicationHandle(framework::Application& application, const framework::TrayHost* tray)
        : application_(application), tray_(tray) {}

    // A refused event name is dropped, like every other failure to deliver.
    void emit(std::string_view event, std::string payload_json) override {
        (void)application_.emit(event, std::move(payload_json));
    }
    // Whether the tray shows its icon is the toolkit's to tell, on its thread.
    void hide_window(std::string_view label) override {
        application_.executor()->post([&application = application_, tray = tray_, label = std::string(label)] {
            set_window_aside(application, tray, label);
        });
    }
    void exit(int code) override { application_.exit(code); }

private:
    framework::Application& application_;
    const framework::TrayHost* tray_;
};

}  // namespace marlin::lib
