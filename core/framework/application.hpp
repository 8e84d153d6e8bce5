// The desktop application on the window toolkit: the main loop, the web
// context with our scheme, the windows of the configuration, the command
// bridge and the events. Start and run on the main thread; emit,
// hide_window and exit work from any thread (the shell's application
// handle forwards to them).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/context.hpp"
#include "core/framework/command_bridge.hpp"
#include "core/framework/event_hub.hpp"
#include "core/framework/invocation.hpp"
#include "core/framework/main_loop_executor.hpp"
#include "core/platform/url_opener.hpp"
#include "core/runtime/executor.hpp"

namespace marlin::framework {

struct ApplicationOptions {
    // The bases of the web view's profile folders; empty: the user's data
    // and cache homes.
    std::filesystem::path data_home;
    std::filesystem::path cache_home;
#if MARLIN_TEST_BUILD
    // Lets a WebKit automation session (the WebDriver of end-to-end tests)
    // attach to the window "main". Test builds only.
    bool allow_automation = false;
    // When not empty: once an element matching this selector is on the page
    // and two frames later (so it has been painted), the program writes
    // "painted <monotonic clock in microseconds>" to its standard output.
    // Benchmarks time the start with it, without a WebDriver in between.
    std::string paint_mark;
#endif
};

class Application {
public:
    // `context`, `dispatcher` and `opener` must outlive the application.
    Application(const config::Context& context, Dispatcher& dispatcher, platform::UrlOpener& opener,
                ApplicationOptions options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens the display, prepares the web context and creates every window
    // the configuration marks for creation, loading its start page. The
    // error is the framework's own text.
    std::expected<void, std::string> start();

    // Runs the main loop until the last window is gone or exit() is asked;
    // returns the exit code (0 when the last window closed).
    int run();

    // Any thread; never blocks. False for an invalid event name.
    bool emit(std::string_view event, std::string payload_json);
    void hide_window(std::string_view label);
    // Asks the window manager to minimise the window; it stays in the
    // desktop's list of windows.
    void minimize_window(std::string_view label);
    // Asks the window to show, to leave its minimised state and to take the
    // keyboard focus, in this order, without waiting for any of it.
    void show_window(std::string_view label);
    void exit(int code);

    // Told on the main thread whenever a window gains the keyboard focus.
    // Set before start().
    void on_window_focus(std::function<void(std::string_view label)> handler);

    // The window's thread, for core listeners and tests.
    EventHub& events() noexcept { return *events_; }
    std::shared_ptr<runtime::Executor> executor() const noexcept { return executor_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<MainLoopExecutor> executor_;
    std::unique_ptr<EventHub> events_;
};

}  // namespace marlin::framework
