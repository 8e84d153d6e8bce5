// The real window on pages that try it from a child frame and with links:
// only the top document's bridge reaches the core, only a link the player
// clicks in the top document opens the browser, and the view's profile
// folders are the user's alone after a start.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/framework/application.hpp"
#include "core/json/json.hpp"
#include "core/lib/generated_context.hpp"
#include "support/file_mode.hpp"
#include "support/recording_url_opener.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"
#include "core/config/embedded_assets.hpp"

namespace marlin::generated {
const config::EmbeddedAssetTable& frame_fixture();
}  // namespace marlin::generated

namespace marlin {
namespace {

namespace fs = std::filesystem;

GtkWidget* main_view() {
    GtkWidget* view = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l != nullptr; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (gtk_window_get_title(w) != nullptr && std::string_view(gtk_window_get_title(w)) == "L2 Marlin") {
            view = gtk_bin_get_child(GTK_BIN(w));
        }
    }
    g_list_free(toplevels);
    return view;
}

// A press and release of the first button at a point of the view, as the
// display server would deliver them.
void click(GtkWidget* view, double x, double y) {
    GdkWindow* window = gtk_widget_get_window(view);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.window = GDK_WINDOW(g_object_ref(window));
    motion->motion.time = GDK_CURRENT_TIME;
    motion->motion.x = x;
    motion->motion.y = y;
    gdk_event_set_device(motion, pointer);
    gtk_main_do_event(motion);
    gdk_event_free(motion);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// The page reports each outcome through "set_language" and asks for a
// click with "play" {x, y}; "launcher_info" echoes its probe.
class PageDispatcher final : public framework::Dispatcher {
public:
    bool invoke(framework::Invocation& invocation) override {
        const std::string& command = invocation.command;
        if (command == "launcher_info") {
            std::string text;
            json::Writer(text).begin_object().key("probe").value(*invocation.args.find("probe")).end_object();
            invocation.responder.resolve(text);
            return true;
        }
        if (command == "set_language") {
            const json::Value* step = invocation.args.find("step");
            const json::Value* value = invocation.args.find("value");
            if (step != nullptr && step->is_string()) {
                std::string text;
                if (value != nullptr) json::Writer(text).value(*value);
                reports[std::string(std::string_view(*step->get_string()))] = text;
            }
            invocation.responder.resolve("null");
            return true;
        }
        if (command == "play") {
            const double x = invocation.args.find("x")->get_double().value_or(0);
            const double y = invocation.args.find("y")->get_double().value_or(0);
            // Out of the message's own signal, as input would come.
            struct Click {
                double x, y;
                framework::Responder responder;
            };
            g_idle_add(
                [](gpointer data) -> gboolean {
                    std::unique_ptr<Click> call(static_cast<Click*>(data));
                    if (GtkWidget* view = main_view()) click(view, call->x, call->y);
                    call->responder.resolve("null");
                    return G_SOURCE_REMOVE;
                },
                new Click{x, y, std::move(invocation.responder)});
            return true;
        }
        return false;
    }

    std::map<std::string, std::string> reports;
};

struct PageRun {
    PageDispatcher dispatcher;
    test_support::RecordingUrlOpener opener;
    int code = -1;
};

// Runs the page of `table` in the window until it closes the window, with
// the view's profile below the two homes.
void run_page(const config::EmbeddedAssetTable& table, const fs::path& data_home, const fs::path& cache_home,
              PageRun& run) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tools/with-test-session.sh";
    // Test-only switches for a container without namespaces or a GPU (see
    // window_test.cpp).
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const config::Context context = lib::generated_context(table);
    framework::ApplicationOptions options;
    options.data_home = data_home;
    options.cache_home = cache_home;
    framework::Application app(context, run.dispatcher, run.opener, std::move(options));
    ASSERT_TRUE(app.start().has_value());
    // A run that hangs fails instead of blocking the suite.
    const auto bound = static_cast<guint>(90 * test_support::time_factor());
    const guint timeout = g_timeout_add_seconds(bound, [](gpointer a) -> gboolean {
        static_cast<framework::Application*>(a)->exit(99);
        return G_SOURCE_REMOVE;
    }, &app);
    run.code = app.run();
    if (run.code != 99) g_source_remove(timeout);
}

TEST(WindowFrames, OnlyTheTopDocumentReachesTheCoreAndOnlyThePlayersClickThereOpensALink) {
    test_support::TempFolder home;
    PageRun run;
    run_page(generated::frame_fixture(), home / "data", home / "cache", run);
    EXPECT_EQ(run.code, 0);

    const std::map<std::string, std::string> expected = {
        {"top bridge", R"({"ok":{"probe":1}})"},
        // No script of a page, in the top document or in a frame, has a
        // channel to the core: the messages below never came.
        {"top channel", R"("no channel")"},
        {"frame bridge", R"("undefined")"},
        {"frame channel", R"("no channel")"},
        {"clicks", R"({"top":[false,true],"frame":[false,true]})"},
        {"location", R"("marlin://localhost/index.html")"},
        {"done", "true"},
    };
    EXPECT_EQ(run.dispatcher.reports, expected);
    // The script's clicks in both documents and the player's click in the
    // frame open nothing; the player's click in the top document does.
    EXPECT_EQ(run.opener.opened(), std::vector<std::string>{"https://example.invalid/top"});
}

TEST(WebsiteData, AfterAStartTheViewsProfileFoldersAreTheUsersOnly) {
    test_support::TempFolder home;
    // A profile left by an earlier launcher, open to every user, with a
    // link to a file elsewhere; no cache folder yet.
    const fs::path application = home / "data/com.l2marlin.launcher";
    home.write("data/com.l2marlin.launcher/webview/hsts-storage.sqlite", "hosts");
    home.write("data/com.l2marlin.launcher/webview/storage/origins", "x");
    const fs::path outside = home.write("elsewhere.txt", "not the profile's");
    fs::create_symlink(outside, application / "webview/link");
    for (const fs::path& p : {application, application / "webview", application / "webview/storage"}) {
        fs::permissions(p, fs::perms(0755));
    }
    for (const fs::path& p : {application / "webview/hsts-storage.sqlite", application / "webview/storage/origins",
                              outside}) {
        fs::permissions(p, fs::perms(0644));
    }

    PageRun run;
    run_page(generated::frame_fixture(), home / "data", home / "cache/deeper", run);
    EXPECT_EQ(run.code, 0);

    using test_support::file_mode;
    for (const fs::path& folder : {application, application / "webview", home / "cache/deeper/com.l2marlin.launcher",
                                   home / "cache/deeper/com.l2marlin.launcher/webview", home / "cache/deeper",
                                   application / "webview/storage"}) {
        EXPECT_EQ(file_mode(folder), 0700u) << folder;
    }
    EXPECT_EQ(file_mode(application / "webview/hsts-storage.sqlite"), 0600u);
    EXPECT_EQ(file_mode(application / "webview/storage/origins"), 0600u);
    EXPECT_EQ(file_mode(outside), 0644u);
}

}  // namespace
}  // namespace marlin
