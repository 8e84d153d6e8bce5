// One window of the application: a GTK window holding a web view that shows
// our own pages, with the bridge script installed, its messages handed to
// the command bridge, navigation locked to our scheme and the window
// commands of the page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/config/app_config.hpp"
#include "core/config/context.hpp"
#include "core/framework/command_bridge.hpp"
#include "core/framework/event_hub.hpp"
#include "core/framework/quiet_trim.hpp"
#include "core/platform/url_opener.hpp"

namespace marlin::framework {

// The toolkit window labelled `label` (every WebWindow labels its own),
// or none. Main thread.
GtkWindow* labelled_window(std::string_view label);
void set_window_label(GtkWindow* window, std::string_view label);

struct WebWindowParts {
    WebKitWebContext* context = nullptr;
    CommandBridge* bridge = nullptr;
    EventHub* events = nullptr;
    platform::UrlOpener* opener = nullptr;
    const std::optional<config::Icon>* icon = nullptr;
    // Told of each message of the page; may be null.
    QuietTrim* trim = nullptr;
    // Test builds: the view may be driven by an automation session.
    bool automation = false;
    // Test builds: see ApplicationOptions::paint_mark.
    std::string paint_mark;
};

class WebWindow final : public WindowControls, public PageEvents {
public:
    // `on_destroyed` runs once the toolkit has destroyed the window.
    WebWindow(const config::WindowConfig& config, WebWindowParts parts, std::function<void()> on_destroyed);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    void load(const std::string& url);
    void hide();
    const std::string& label() const noexcept { return label_; }
    WebKitWebView* view() const noexcept { return view_; }
    GtkWindow* window() const noexcept { return window_; }

    void close() override;
    void minimize() override;
    void start_dragging() override;
    void deliver(std::string_view event, std::string_view payload_json) override;

private:
    // The steps of the constructor, in its order.
    void make_content();
    void make_view(const config::WindowConfig& config);
    void connect_signals();
    void attach();
    void show(const config::WindowConfig& config);

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void install_bridge(WebKitUserContentManager* content, WebWindow* self);
    static gboolean on_link(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean reload(gpointer self);
    void cancel_reload();
    static void on_realize(GtkWidget* widget, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    std::string label_;
    bool resizable_ = true;
    bool maximizable_ = true;
    bool minimizable_ = true;
    bool closable_ = true;
    WebWindowParts parts_;
    std::function<void()> on_destroyed_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    struct Press {
        guint button;
        gint root_x;
        gint root_y;
        guint32 time;
    };
    std::optional<Press> last_press_;
    // The page loaded last, which a page whose web process ended loads again.
    std::string start_uri_;
    // The web process ended this many times since the page last finished
    // loading: a page that cannot load without ending it is not retried
    // forever.
    int ends_since_load_ = 0;
    guint reload_source_ = 0;
};

}  // namespace marlin::framework
