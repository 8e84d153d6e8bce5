// The real window on a fixture page under the test session's X server: a
// command round trip, an event, refusals as the page sees them, navigation
// kept on our pages, and the page's close ending the run loop.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "core/framework/application.hpp"
#include "core/json/json.hpp"
#include "core/lib/generated_context.hpp"
#include "support/recording_url_opener.hpp"
#include "support/time_factor.hpp"
#include "support/ui_fixture_table.hpp"

// The toolkit's font and script libraries keep caches for the life of the
// process that the leak checker reports at exit, and the accessibility bus
// connection that GTK opens on D-Bus is never closed; only theirs are set
// aside.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libdbus-1.so\n";
}

namespace marlin {
namespace {

// The page reports each outcome through "set_language"; "get_status" makes
// the core emit "test_ping" from another thread before it answers.
class FixtureDispatcher final : public framework::Dispatcher {
public:
    explicit FixtureDispatcher(framework::Application*& app) : app_(app) {}

    bool invoke(framework::Invocation& invocation) override {
        if (invocation.command == "launcher_info") {
            const json::Value* probe = invocation.args.find("probe");
            std::string text;
            json::Writer writer(text);
            writer.begin_object().key("probe");
            if (probe)
                writer.value(*probe);
            else
                writer.null();
            writer.end_object();
            invocation.responder.resolve(text);
            return true;
        }
        if (invocation.command == "get_status") {
            std::thread([app = app_, responder = std::move(invocation.responder)]() mutable {
                app->emit("test_ping", R"({"n":1,"text":"\"quoted\" </script>"})");
                responder.resolve("null");
            }).detach();
            return true;
        }
        if (invocation.command == "login") {
            invocation.responder.reject(ErrorRecord::from_code("INVALID_CREDENTIALS"));
            return true;
        }
        if (invocation.command == "set_language") {
            const json::Value* step = invocation.args.find("step");
            const json::Value* value = invocation.args.find("value");
            std::string text;
            if (value) json::Writer(text).value(*value);
            if (step && step->is_string()) reports[std::string(std::string_view(*step->get_string()))] = text;
            if (step && step->is_string() && std::string_view(*step->get_string()) == "done") on_done();
            invocation.responder.resolve("null");
            return true;
        }
        return false;
    }

    std::map<std::string, std::string> reports;
    std::function<void()> on_done;

private:
    framework::Application*& app_;
};

void save_screenshot(const char* path) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (shot != nullptr) {
        gdk_pixbuf_save(shot, path, "png", nullptr, nullptr);
        g_object_unref(shot);
    }
}

TEST(Window, PageRoundTripEventsRefusalsNavigationAndClose) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tools/with-test-session.sh";
    // The test session runs as root in a container, where WebKit's sandbox
    // cannot make its namespaces, and Xvfb has no GPU: test-only switches.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

    const config::Context context = lib::generated_context(generated::ui_fixture());
    test_support::RecordingUrlOpener opener;
    framework::Application* app_pointer = nullptr;
    FixtureDispatcher dispatcher(app_pointer);
    framework::Application app(context, dispatcher, opener);
    app_pointer = &app;

    int width = 0, height = 0;
    bool resizable = true, decorated = true;
    dispatcher.on_done = [&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l != nullptr; l = l->next) {
            GtkWindow* w = GTK_WINDOW(l->data);
            if (gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_window_get_title(w) != nullptr &&
                std::string_view(gtk_window_get_title(w)) == "L2 Marlin") {
                gtk_window_get_size(w, &width, &height);
                resizable = gtk_window_get_resizable(w);
                decorated = gtk_window_get_decorated(w);
            }
        }
        g_list_free(toplevels);
        if (const char* shot = std::getenv("MARLIN_WINDOW_SCREENSHOT")) save_screenshot(shot);
    };

    ASSERT_TRUE(app.start().has_value());
    // The toolkit's own surfaces over the page (select lists, dialogs) follow its dark look.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark);
    // A run that hangs fails instead of blocking the suite.
    const auto bound = static_cast<guint>(60 * test_support::time_factor());
    guint timeout = g_timeout_add_seconds(
        bound,
        [](gpointer a) -> gboolean {
            static_cast<framework::Application*>(a)->exit(99);
            return G_SOURCE_REMOVE;
        },
        &app);
    const int code = app.run();
    if (code != 99) g_source_remove(timeout);
    EXPECT_EQ(code, 0);

    const std::string record = std::string(R"({"err":{"code":"INVALID_CREDENTIALS","message":")") +
                               std::string(ErrorRecord::from_code("INVALID_CREDENTIALS").message) +
                               R"(","offline":false}})";
    const std::map<std::string, std::string> expected = {
        {"inline", "false"},  // the document's policy holds
        {"answer", R"({"ok":{"probe":7}})"},
        {"event", R"({"n":1,"text":"\"quoted\" </script>"})"},
        {"refused", R"({"err":"Command plugin:window|maximize not allowed by ACL"})"},
        {"record", record},
        {"malformed", R"({"err":"Command  not allowed by ACL"})"},
        {"location", R"("marlin://localhost/index.html")"},
        {"done", "true"},
    };
    EXPECT_EQ(dispatcher.reports, expected);
    // The page's own click on its link is no player's: nothing opens.
    EXPECT_TRUE(opener.opened().empty());
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_FALSE(resizable);
    EXPECT_FALSE(decorated);
}

}  // namespace
}  // namespace marlin
