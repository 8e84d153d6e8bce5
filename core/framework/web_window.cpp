#include "core/framework/web_window.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/framework/bridge_script.hpp"
#include "core/framework/log_domain.hpp"
#include "core/framework/navigation_policy.hpp"
#include "core/platform/log.hpp"
#include "core/text/wipe.hpp"

namespace marlin::framework {

namespace {

// A call's reply handle and script context, let go of together.
struct CallHandles {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    void release() {
        webkit_script_message_reply_unref(std::exchange(reply, nullptr));
        g_object_unref(std::exchange(context, nullptr));
    }
};

// The handles of one call, from its message until its answer. Both are the
// main thread's: the answer goes out there and lets go of them at once. The
// holder itself may be dropped last by a task that still holds its call;
// a release not made by then is handed to the main loop, since letting go
// of the context can tear down the script engine's state, which the main
// thread goes on using.
struct PendingReply {
    CallHandles handles;
    std::thread::id owner = std::this_thread::get_id();

    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : handles{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))} {}
    ~PendingReply() {
        if (handles.reply == nullptr) return;
        if (std::this_thread::get_id() == owner) {
            handles.release();
            return;
        }
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                std::unique_ptr<CallHandles> held(static_cast<CallHandles*>(data));
                held->release();
                return G_SOURCE_REMOVE;
            },
            new CallHandles(handles), nullptr);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The answer's text is wiped once the script engine holds its own copy:
    // answers carry what the page shows of the account.
    void send(Answer& answer) {
        if (handles.reply == nullptr) {
            wipe_text(answer.body);
            return;
        }
        JSCContext* context = handles.context;
        const char* kind = answer.kind == Answer::Kind::resolved   ? "ok"
                           : answer.kind == Answer::Kind::rejected ? "err"
                                                                   : "refused";
        // The answer travels as data: a text the page parses, never script.
        JSCValue* value = jsc_value_new_object(context, nullptr, nullptr);
        JSCValue* kind_value = jsc_value_new_string(context, kind);
        // Lent, not copied: the engine copies it into a string of its own.
        GBytes* bytes = g_bytes_new_static(answer.body.data(), answer.body.size());
        JSCValue* data = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        wipe_text(answer.body);
        jsc_value_object_set_property(value, "kind", kind_value);
        jsc_value_object_set_property(value, "data", data);
        webkit_script_message_reply_return_value(handles.reply, value);
        g_object_unref(data);
        g_object_unref(kind_value);
        g_object_unref(value);
        handles.release();
    }
};

// A call's text carries what the page sends (a password, a code); the
// bridge has read it by the time this runs.
void free_page_text(char* text) {
    if (text == nullptr) return;
    wipe_bytes(text, std::strlen(text));
    g_free(text);
}

void finish_script_call(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) {
        // A page that is being replaced drops the event; nothing to do.
        g_error_free(error);
    }
}

void add_top_document_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
    const std::string text(source);
    const std::string pages(kBridgePages);
    const char* const allowed[] = {pages.c_str(), nullptr};
    constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto kWhen = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script =
        world != nullptr ? webkit_user_script_new_for_world(text.c_str(), kFrames, kWhen, world, allowed, nullptr)
                         : webkit_user_script_new(text.c_str(), kFrames, kWhen, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

#if MARLIN_TEST_BUILD
constexpr const char* kPaintHandler = "marlinPaintMark";

// Test builds: waits for the selector, then two animation frames.
std::string paint_mark_script(const std::string& selector) {
    std::string quoted = "\"";
    for (char c : selector) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return "(() => { const selector = " + quoted +
           "; const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>"
           " window.webkit.messageHandlers." +
           std::string(kPaintHandler) +
           ".postMessage(selector)));"
           " const look = () => { if (!document.querySelector(selector)) return false; report(); return true; };"
           " const start = () => { if (look()) return; const watch = new MutationObserver(() => { if (look()) "
           "watch.disconnect(); });"
           " watch.observe(document, { childList: true, subtree: true, attributes: true }); };"
           " if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else "
           "start(); })();";
}

void paint_marked(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::printf("painted %lld\n", static_cast<long long>(g_get_monotonic_time()));
    std::fflush(stdout);
}
#endif

std::string window_css(const config::Rgba& c) {
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); }", c.red, c.green, c.blue,
                  c.alpha / 255.0);
    return css;
}

constexpr const char* kLabelKey = "marlin-window-label";

// The configured size, where it gives both sides.
struct Size {
    int width;
    int height;
};

std::optional<Size> configured_size(const config::WindowConfig& config) {
    const Size size{static_cast<int>(config.width), static_cast<int>(config.height)};
    if (size.width > 0 && size.height > 0) return size;
    return std::nullopt;
}

// The page is dark; so are the toolkit's own surfaces over it: the select
// lists, the folder dialog, the tray menu.
void prefer_dark_theme() {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

GtkWindow* make_toplevel(const config::WindowConfig& config, std::string_view label) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    set_window_label(window, label);
    prefer_dark_theme();
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, config.focus ? TRUE : FALSE);
    if (const auto size = configured_size(config)) gtk_window_set_default_size(window, size->width, size->height);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return window;
}

void paint_background(GtkWindow* window, const config::Rgba& color) {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = window_css(color);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void set_icon(GtkWindow* window, const std::optional<config::Icon>* given) {
    if (given == nullptr || !given->has_value()) return;
    const config::Icon& icon = **given;
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(pixels);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

#if MARLIN_TEST_BUILD
void add_paint_mark(WebKitUserContentManager* content, const std::string& selector) {
    if (selector.empty()) return;
    add_top_document_script(content, paint_mark_script(selector), nullptr);
    g_signal_connect(content, (std::string("script-message-received::") + kPaintHandler).c_str(),
                     G_CALLBACK(paint_marked), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, kPaintHandler);
}
#endif

// The page opens no windows of its own and no gesture walks its history.
WebKitSettings* view_settings(const config::WindowConfig& config) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, config.devtools ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Our page is a flat 2-D view with a few short moves. Composited layers
    // buy it nothing that shows, and without a GPU (software GL) they cost
    // the web process about 200 MB and several times the CPU of painting
    // it directly.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
    return settings;
}

}  // namespace

GtkWindow* labelled_window(std::string_view label) {
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l != nullptr && found == nullptr; l = l->next) {
        const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kLabelKey));
        if (own != nullptr && label == own) found = GTK_WINDOW(l->data);
    }
    g_list_free(toplevels);
    return found;
}

void set_window_label(GtkWindow* window, std::string_view label) {
    g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strndup(label.data(), label.size()), g_free);
}

// The order of the steps is the toolkit's: the content manager and the
// settings exist before the view that takes them, and the handlers before
// the window is shown (which realizes it).
WebWindow::WebWindow(const config::WindowConfig& config, WebWindowParts parts, std::function<void()> on_destroyed)
    : label_(config.label),
      resizable_(config.resizable),
      maximizable_(config.maximizable),
      minimizable_(config.minimizable),
      closable_(config.closable),
      parts_(parts),
      on_destroyed_(std::move(on_destroyed)) {
    window_ = make_toplevel(config, label_);
    paint_background(window_, config.backgroundColor);
    set_icon(window_, parts_.icon);
    make_content();
    make_view(config);
    connect_signals();
    attach();
    show(config);
}

void WebWindow::make_content() {
    content_ = webkit_user_content_manager_new();
    install_bridge(content_, this);
#if MARLIN_TEST_BUILD
    add_paint_mark(content_, parts_.paint_mark);
#endif
}

void WebWindow::make_view(const config::WindowConfig& config) {
    WebKitSettings* settings = view_settings(config);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts_.context, "user-content-manager",
                                         content_, "settings", settings, "is-controlled-by-automation",
                                         parts_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    const GdkRGBA background{config.backgroundColor.red / 255.0, config.backgroundColor.green / 255.0,
                             config.backgroundColor.blue / 255.0, config.backgroundColor.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    // A window the player cannot resize keeps its view at the configured size.
    const auto size = configured_size(config);
    if (size && !config.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), size->width, size->height);
}

// decide-policy keeps navigation on our own pages; the rest follow the
// pointer for dragging, the page's documents for the events, the page's
// web process and the window's life.
void WebWindow::connect_signals() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

// From here events reach the page and the page's commands this window.
void WebWindow::attach() {
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    parts_.events->attach_page(this);
    parts_.bridge->attach_window(label_, this);
}

// A window that starts hidden has its view shown already: whatever shows the
// window later shows the page with it.
void WebWindow::show(const config::WindowConfig& config) {
    if (config.visible) {
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (config.focus) gtk_window_present(window_);
    } else {
        gtk_widget_show(GTK_WIDGET(view_));
    }
}

// The handlers exist in the bridge's world only, which the relay script of
// the top document alone enters: no script of the page, and none of a child
// frame, can post to them.
void WebWindow::install_bridge(WebKitUserContentManager* content, WebWindow* self) {
    const std::string world(kBridgeWorld);
    add_top_document_script(content, bridge_script(), nullptr);
    add_top_document_script(content, bridge_relay_script(), world.c_str());
    const std::string calls(kBridgeHandler);
    const std::string links(kLinkHandler);
    g_signal_connect(content, ("script-message-with-reply-received::" + calls).c_str(), G_CALLBACK(on_message), self);
    g_signal_connect(content, ("script-message-with-reply-received::" + links).c_str(), G_CALLBACK(on_link), self);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, calls.c_str(), world.c_str());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, links.c_str(), world.c_str());
}

WebWindow::~WebWindow() {
    cancel_reload();
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        parts_.bridge->detach_window(label_);
        parts_.events->attach_page(nullptr);
    }
    if (content_ != nullptr) g_object_unref(content_);
}

void WebWindow::load(const std::string& url) {
    start_uri_ = url;
    if (view_ != nullptr) webkit_web_view_load_uri(view_, url.c_str());
}

void WebWindow::hide() {
    if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
}

void WebWindow::close() {
    if (window_ != nullptr && closable_) gtk_window_close(window_);
}

void WebWindow::minimize() {
    if (window_ != nullptr && minimizable_) gtk_window_iconify(window_);
}

void WebWindow::start_dragging() {
    if (window_ == nullptr || !last_press_) return;
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button), last_press_->root_x,
                               last_press_->root_y, last_press_->time);
}

void WebWindow::deliver(std::string_view event, std::string_view payload_json) {
    if (view_ == nullptr) return;
    if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
        platform::log::warning(kLogDomain, "an event payload that is not UTF-8 was dropped");
        return;
    }
    const std::string name(event);
    const std::string payload(payload_json);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    const std::string body(kDeliverEventBody);
    webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, finish_script_call, nullptr);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    if (window->parts_.trim != nullptr) window->parts_.trim->activity();
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    AnswerSink sink = [pending](Answer answer) { pending->send(answer); };
    if (!jsc_value_is_string(value)) {
        sink(Answer{Answer::Kind::refused, "malformed invocation: not a text"});
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    const char* uri = webkit_web_view_get_uri(window->view_);
    const Caller caller{window->label_, uri != nullptr ? std::string_view(uri) : std::string_view()};
    window->parts_.bridge->receive(caller, text != nullptr ? std::string_view(text) : std::string_view(), sink);
    free_page_text(text);
    return TRUE;
}

gboolean WebWindow::on_link(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
    const char* page = webkit_web_view_get_uri(window->view_);
    if (!jsc_value_is_string(value) || page == nullptr) return TRUE;
    char* text = jsc_value_to_string(value);
    const std::string uri = text != nullptr ? text : "";
    g_free(text);
    if (decide_link(page, uri) == NavigationVerdict::open_in_browser) {
        if (auto opened = window->parts_.opener->open(uri); !opened) {
            platform::log::warning(kLogDomain, "the default browser could not be started for a link");
        }
    }
    return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (decide_navigation(uri != nullptr ? uri : "") == NavigationVerdict::allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    if (event->type == GDK_BUTTON_PRESS) {
        window->last_press_ =
            Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
    }
    return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    // A new document starts without subscriptions.
    if (event == WEBKIT_LOAD_COMMITTED) window->parts_.events->clear_page();
    if (event == WEBKIT_LOAD_FINISHED) window->ends_since_load_ = 0;
}

// Without its web process the view keeps its last frame and every click
// goes nowhere; loading the page again starts a new one, and the page boots
// as at start-up (a remembered session restores itself). The calls the dead
// page was waiting for are still answered, into nothing.
void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    constexpr int kEndsWithoutLoad = 3;
    auto* window = static_cast<WebWindow*>(self);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was ended on request";
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        platform::log::warning(kLogDomain, std::string("the page's web process ") + why);
        return;
    }
    if (++window->ends_since_load_ > kEndsWithoutLoad) {
        platform::log::error(kLogDomain, std::string("the page's web process ") + why +
                                             " again before the page could load; it is not loaded again");
        return;
    }
    platform::log::warning(kLogDomain, std::string("the page's web process ") + why + "; loading the page again");
    // Out of the engine's own handling of the ended process.
    if (window->reload_source_ == 0) window->reload_source_ = g_idle_add(&WebWindow::reload, window);
}

gboolean WebWindow::reload(gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    window->reload_source_ = 0;
    if (window->view_ != nullptr && !window->start_uri_.empty()) {
        webkit_web_view_load_uri(window->view_, window->start_uri_.c_str());
    }
    return G_SOURCE_REMOVE;
}

void WebWindow::cancel_reload() {
    if (reload_source_ != 0) g_source_remove(std::exchange(reload_source_, 0));
}

void WebWindow::on_realize(GtkWidget* widget, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr) return;
    // GDK_FUNC_ALL with flags lists what the window manager must not offer.
    int removed = 0;
    if (!window->resizable_) removed |= GDK_FUNC_RESIZE;
    if (!window->maximizable_) removed |= GDK_FUNC_MAXIMIZE;
    if (!window->minimizable_) removed |= GDK_FUNC_MINIMIZE;
    if (!window->closable_) removed |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    window->cancel_reload();
    window->parts_.bridge->detach_window(window->label_);
    window->parts_.events->attach_page(nullptr);
    window->window_ = nullptr;
    window->view_ = nullptr;
    if (window->on_destroyed_) window->on_destroyed_();
}

}  // namespace marlin::framework
