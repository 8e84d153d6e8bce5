// The application handle of the running launcher: the framework's
// application seen through the interface that services use.
#pragma once

#include "core/framework/application.hpp"
#include "core/runtime/app_handle.hpp"

namespace marlin::lib {

class ApplicationHandle final : public runtime::AppHandle {
public:
    explicit ApplicationHandle(framework::Application& application) : application_(application) {}

    // A refused event name is dropped, like every other failure to deliver.
    void emit(std::string_view event, std::string payload_json) override {
        (void)application_.emit(event, std::move(payload_json));
    }
    void hide_window(std::string_view label) override { application_.hide_window(label); }
    void exit(int code) override { application_.exit(code); }

private:
    framework::Application& application_;
};

}  // namespace marlin::lib
