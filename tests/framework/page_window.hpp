// Runs a fixture page in the real window under the test session's X
// server: the page reports its outcomes through "set_language" {step,
// value}, asks for a real pointer click with "play" {x, y}, gets an echo of
// its probe from "launcher_info" and the test's own answer from
// "get_status", and ends the run by closing the window.
#pragma once

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/config/embedded_assets.hpp"
#include "core/framework/application.hpp"
#include "core/json/json.hpp"
#include "core/lib/generated_context.hpp"
#include "support/recording_url_opener.hpp"
#include "support/time_factor.hpp"

namespace marlin::test_support {

inline GtkWidget* main_view() {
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
inline void click(GtkWidget* view, double x, double y) {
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

class PageDispatcher final : public framework::Dispatcher {
public:
    bool invoke(framework::Invocation& invocation) override {
        const std::string& command = invocation.command;
        if (also && also(invocation)) return true;
        if (command == "launcher_info") {
            std::string text;
            json::Writer(text).begin_object().key("probe").value(*invocation.args.find("probe")).end_object();
            invocation.responder.resolve(text);
            return true;
        }
        if (command == "get_status") {
            invocation.responder.resolve(status);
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
    // The JSON answer to "get_status".
    std::string status = "null";
    // Tried first: a command of the test's own.
    std::function<bool(framework::Invocation&)> also;
};

struct PageRun {
    PageDispatcher dispatcher;
    RecordingUrlOpener opener;
    int code = -1;
};

// Runs the page of `table` in the window until it closes the window, with
// the view's profile below the two homes; `csp` replaces the built-in
// policy when given.
inline void run_page(const config::EmbeddedAssetTable& table, const std::filesystem::path& data_home,
                     const std::filesystem::path& cache_home, PageRun& run, const std::string& csp = {}) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tools/with-test-session.sh";
    // Test-only switches for a container without namespaces or a GPU (see
    // window_test.cpp).
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    config::Context context = lib::generated_context(table);
    if (!csp.empty()) context.config.security.csp = csp;
    framework::ApplicationOptions options;
    options.data_home = data_home;
    options.cache_home = cache_home;
    framework::Application app(context, run.dispatcher, run.opener, std::move(options));
    ASSERT_TRUE(app.start().has_value());
    // A run that hangs fails instead of blocking the suite.
    const guint timeout = g_timeout_add_seconds(
        static_cast<guint>(90 * time_factor()),
        [](gpointer a) -> gboolean {
            static_cast<framework::Application*>(a)->exit(99);
            return G_SOURCE_REMOVE;
        },
        &app);
    run.code = app.run();
    if (run.code != 99) g_source_remove(timeout);
}

}  // namespace marlin::test_support
