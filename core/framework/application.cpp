#include "core/framework/application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>

#include "core/framework/app_scheme.hpp"
#include "core/framework/main_loop_executor.hpp"
#include "core/framework/network_lock.hpp"
#include "core/framework/scheme_handler.hpp"
#include "core/framework/web_window.hpp"
#include "core/framework/website_data.hpp"

namespace marlin::framework {

struct Application::Impl {
    const config::Context& context;
    Dispatcher& dispatcher;
    platform::UrlOpener& opener;
    ApplicationOptions options;
    std::unique_ptr<CommandBridge> bridge;
    // A few seconds after the page's last message: its work is then done.
    QuietTrim trim{std::chrono::seconds(3)};
    WebKitWebContext* web_context = nullptr;
    GMainLoop* loop = nullptr;
    std::vector<std::unique_ptr<WebWindow>> windows;
    int exit_code = 0;
    std::function<void(std::string_view)> focus_handler;

    Impl(const config::Context& c, Dispatcher& d, platform::UrlOpener& o, ApplicationOptions opts)
        : context(c), dispatcher(d), opener(o), options(opts) {}
};

namespace {

#if MARLIN_TEST_BUILD
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Application::Impl*>(data);
    for (const auto& w : impl->windows) {
        if (w->label() == "main" && w->view() != nullptr) return w->view();
    }
    return nullptr;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}
#endif

WebKitWebContext* make_web_context(const std::string& identifier, const ApplicationOptions& options) {
    // A persistent profile of our own, named after the application.
    const WebsiteDataFolders folders = website_data_folders(
        options.data_home.empty() ? std::filesystem::path(g_get_user_data_dir()) : options.data_home,
        options.cache_home.empty() ? std::filesystem::path(g_get_user_cache_dir()) : options.cache_home, identifier);
    make_private(folders);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr);
    lock_out_the_network(manager);
    // The page needs far less than the web process's default budget (the
    // machine's memory, up to 3 GB): past a small one, the web process
    // gives back its caches rather than keeping them for later.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 128);
    // The web process measures itself by reading its whole memory map, some
    // 15 ms each time, every 30 s by default: more than the page spends
    // hidden. The page settles within seconds of a view's change and then
    // barely moves, so once every two minutes is enough.
    webkit_memory_pressure_settings_set_poll_interval(pressure, 120);
    // Each threshold must stay on its side of the other's current value:
    // the strict one is raised first, so that the conservative one may
    // pass the default strict one (a refused value keeps the default).
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    // One page that never navigates: no page cache, the smallest memory caches.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

gboolean focus_gained(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    auto* impl = static_cast<Application::Impl*>(g_object_get_data(G_OBJECT(window->window()), "marlin-app"));
    if (impl != nullptr && impl->focus_handler) impl->focus_handler(window->label());
    return FALSE;
}

}  // namespace

Application::Application(const config::Context& context, Dispatcher& dispatcher, platform::UrlOpener& opener,
                         ApplicationOptions options)
    : impl_(std::make_unique<Impl>(context, dispatcher, opener, options)),
      executor_(std::make_shared<MainLoopExecutor>()),
      events_(std::make_unique<EventHub>(executor_)) {
    impl_->bridge = std::make_unique<CommandBridge>(context.authority, dispatcher, *events_, executor_);
}

Application::~Application() {
    executor_->close();
    impl_->windows.clear();
    if (impl_->web_context != nullptr) g_object_unref(impl_->web_context);
    if (impl_->loop != nullptr) g_main_loop_unref(impl_->loop);
}

std::expected<void, std::string> Application::start() {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    if (impl_->web_context == nullptr) {
        impl_->web_context = make_web_context(impl_->context.config.identity.identifier, impl_->options);
        register_app_scheme(impl_->web_context, impl_->context.assets, impl_->context.config.security.csp);
#if MARLIN_TEST_BUILD
        if (impl_->options.allow_automation) {
            webkit_web_context_set_automation_allowed(impl_->web_context, TRUE);
            g_signal_connect(impl_->web_context, "automation-started", G_CALLBACK(automation_started), impl_.get());
        }
#endif
    }
    impl_->loop = impl_->loop != nullptr ? impl_->loop : g_main_loop_new(nullptr, FALSE);

    for (const config::WindowConfig& config : impl_->context.config.windows) {
        if (!config.create) continue;
        WebWindowParts parts;
        parts.context = impl_->web_context;
        parts.bridge = impl_->bridge.get();
        parts.events = events_.get();
        parts.opener = &impl_->opener;
        parts.icon = &impl_->context.defaultWindowIcon;
        parts.trim = &impl_->trim;
#if MARLIN_TEST_BUILD
        parts.automation = impl_->options.allow_automation;
        parts.paint_mark = impl_->options.paint_mark;
#endif
        Impl* impl = impl_.get();
        const std::string label = config.label;
        auto window = std::make_unique<WebWindow>(config, parts, [impl, label, executor = executor_] {
            // The window object goes once the toolkit's destroy signal is over.
            executor->post([impl, label] {
                std::erase_if(impl->windows, [&](const auto& w) { return w->label() == label; });
                if (impl->windows.empty() && impl->loop != nullptr) g_main_loop_quit(impl->loop);
            });
        });
        if (window->window() != nullptr) {
            g_object_set_data(G_OBJECT(window->window()), "marlin-app", impl);
            g_signal_connect(window->window(), "focus-in-event", G_CALLBACK(focus_gained), window.get());
        }
        window->load(app_url(config.url));
        impl_->windows.push_back(std::move(window));
    }
    return {};
}

int Application::run() {
    if (impl_->loop == nullptr || impl_->windows.empty()) return impl_->exit_code;
    g_main_loop_run(impl_->loop);
    return impl_->exit_code;
}

bool Application::emit(std::string_view event, std::string payload_json) {
    return events_->emit(event, std::move(payload_json));
}

void Application::hide_window(std::string_view label) {
    executor_->post([impl = impl_.get(), label = std::string(label)] {
        for (const auto& w : impl->windows) {
            if (w->label() == label) w->hide();
        }
    });
}

void Application::minimize_window(std::string_view label) {
    executor_->post([impl = impl_.get(), label = std::string(label)] {
        for (const auto& w : impl->windows) {
            if (w->label() == label) w->minimize();
        }
    });
}

void Application::show_window(std::string_view label) {
    executor_->post([impl = impl_.get(), label = std::string(label)] {
        for (const auto& w : impl->windows) {
            if (w->label() != label || w->window() == nullptr) continue;
            gtk_widget_show(GTK_WIDGET(w->window()));
            gtk_window_deiconify(w->window());
            gtk_window_present(w->window());
        }
    });
}

void Application::on_window_focus(std::function<void(std::string_view label)> handler) {
    impl_->focus_handler = std::move(handler);
}

void Application::exit(int code) {
    executor_->post([impl = impl_.get(), code] {
        impl->exit_code = code;
        impl->windows.clear();
        if (impl->loop != nullptr) g_main_loop_quit(impl->loop);
    });
}

}  // namespace marlin::framework
