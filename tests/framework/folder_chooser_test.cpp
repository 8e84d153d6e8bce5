// The toolkit's folder chooser on the test display: asked for from another
// thread it shows its dialog on the window's thread, over the launcher's
// window and modal to it, and waits there for the player; a cancel or a
// closed dialog answers none, the dialog fits inside the launcher's window
// whatever size it was last left at, and the window's own thread is refused
// rather than left waiting for itself.
#include "core/framework/folder_chooser.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "core/framework/main_loop_executor.hpp"
#include "core/framework/web_window.hpp"
#include "framework/main_context_wait.hpp"
#include "support/child_test.hpp"
#include "support/temp_folder.hpp"

namespace marlin::framework {
namespace {

using namespace std::chrono_literals;

// The file chooser dialogs being shown, with the thread that showed them.
struct Shown {
    GtkWidget* dialog = nullptr;
    std::thread::id thread;
};

gboolean on_show(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) *static_cast<Shown*>(data) = {widget, std::this_thread::get_id()};
    return TRUE;
}

using test_support::iterate_until;

// Each case shows its dialogs in a process of its own: next to the web view's
// tests, the file chooser fills GLib's quark table, which then leaves its
// first block behind on purpose, and the leak checker would count it.
void in_child_process() {
    const auto outcome = test_support::run_current_test_in_child({}, std::chrono::seconds(60));
    ASSERT_TRUE(outcome.finished) << "the dialog test hung";
    EXPECT_EQ(outcome.exit_code, 0);
}

class Chooser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::in_child_test()) return;
        // The dialog keeps its size in the toolkit's settings when it closes:
        // in memory here, not in the session's settings store.
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
        show_signal = g_signal_lookup("show", GTK_TYPE_WIDGET);
        hook = g_signal_add_emission_hook(show_signal, 0, on_show, &shown, nullptr);
    }
    void TearDown() override {
        if (hook != 0) g_signal_remove_emission_hook(show_signal, hook);
    }

    // Asks from another thread; the test's thread is the window's.
    std::future<std::optional<std::filesystem::path>> ask(platform::FolderRequest request) {
        shown = {};
        return std::async(std::launch::async,
                          [this, request = std::move(request)] { return chooser.pick_folder(request); });
    }
    std::future<std::optional<std::filesystem::path>> ask(std::string title) {
        return ask({std::move(title), std::nullopt, {}, {}});
    }

    static std::string current_folder(GtkWidget* dialog) {
        char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        std::string out = current != nullptr ? current : "";
        g_free(current);
        return out;
    }
    static std::string button_label(GtkWidget* dialog, int response) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        return button != nullptr && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : "";
    }

    MainLoopExecutor main_loop;
    FolderChooser chooser{main_loop, "main"};
    Shown shown;
    guint show_signal = 0;
    gulong hook = 0;
};

TEST_F(Chooser, TheDialogIsShownOnTheWindowThreadAndEndingItWithoutAChoiceAnswersNone) {
    if (!test_support::in_child_test()) return in_child_process();
    const std::pair<const char*, void (*)(GtkWidget*)> endings[] = {
        {"cancelled", [](GtkWidget* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }},
        {"closed", [](GtkWidget* dialog) { gtk_window_close(GTK_WINDOW(dialog)); }},
    };
    for (const auto& [how, end] : endings) {
        auto answer = ask("Carpeta de Marlin Interlude");
        ASSERT_TRUE(iterate_until([&] { return shown.dialog != nullptr; })) << how;
        EXPECT_EQ(shown.thread, std::this_thread::get_id()) << how;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown.dialog)), "Carpeta de Marlin Interlude");
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(shown.dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        // The asking thread waits for the player.
        EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout) << how;
        end(shown.dialog);
        ASSERT_TRUE(iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; })) << how;
        EXPECT_EQ(answer.get(), std::nullopt) << how;
    }
}

TEST_F(Chooser, AnAcceptedDialogAnswersItsFolder) {
    if (!test_support::in_child_test()) return in_child_process();
    test_support::TempFolder tmp;
    auto answer = ask("Select the folder to download or repair L2 (it can be empty)");
    ASSERT_TRUE(iterate_until([&] { return shown.dialog != nullptr; }));
    auto* dialog = GTK_FILE_CHOOSER(shown.dialog);
    // The folder is the choice when nothing in it is selected.
    gtk_file_chooser_set_current_folder(dialog, tmp.path().c_str());
    ASSERT_TRUE(iterate_until([&] {
        char* current = gtk_file_chooser_get_current_folder(dialog);
        const bool there = current != nullptr && tmp.path() == current;
        g_free(current);
        return there;
    }));
    gtk_dialog_response(GTK_DIALOG(shown.dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), tmp.path());
}

TEST_F(Chooser, TheDialogBelongsToTheLauncherWindowSpeaksItsLanguageAndOpensInTheGivenFolder) {
    if (!test_support::in_child_test()) return in_child_process();
    test_support::TempFolder tmp;
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    set_window_label(GTK_WINDOW(main_window), "main");
    gtk_widget_show(main_window);
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> start;
        std::string expected_folder;
    };
    const Case cases[] = {
        {"the stored folder", tmp.path(), tmp.path().string()},
        {"no folder yet", std::nullopt, g_get_home_dir()},
        {"a stored folder that is gone", tmp.path() / "gone", g_get_home_dir()},
    };
    for (const auto& c : cases) {
        auto answer = ask(platform::FolderRequest{"Carpeta de Marlin Interlude", c.start, "Seleccionar", "Cancelar"});
        ASSERT_TRUE(iterate_until([&] { return shown.dialog != nullptr; })) << c.what;
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown.dialog)), GTK_WINDOW(main_window)) << c.what;
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(shown.dialog))) << c.what;
        EXPECT_EQ(button_label(shown.dialog, GTK_RESPONSE_ACCEPT), "Seleccionar") << c.what;
        EXPECT_EQ(button_label(shown.dialog, GTK_RESPONSE_CANCEL), "Cancelar") << c.what;
        EXPECT_TRUE(iterate_until([&] { return current_folder(shown.dialog) == c.expected_folder; }))
            << c.what << ": " << current_folder(shown.dialog);
        gtk_dialog_response(GTK_DIALOG(shown.dialog), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; })) << c.what;
        EXPECT_EQ(answer.get(), std::nullopt) << c.what;
    }
    // Without the launcher's window the dialog still shows, on its own.
    gtk_widget_destroy(main_window);
    auto answer = ask("x");
    ASSERT_TRUE(iterate_until([&] { return shown.dialog != nullptr; }));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown.dialog)), nullptr);
    gtk_dialog_response(GTK_DIALOG(shown.dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
}

TEST_F(Chooser, TheDialogFitsInsideTheLauncherWindow) {
    if (!test_support::in_child_test()) return in_child_process();
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    set_window_label(GTK_WINDOW(main_window), "main");
    gtk_window_set_default_size(GTK_WINDOW(main_window), 1280, 720);
    gtk_widget_show(main_window);
    GSettings* settings = g_settings_new("org.gtk.Settings.FileChooser");
    struct Case {
        const char* what;
        int left_width;
        int left_height;
    };
    const Case cases[] = {
        {"its natural size", -1, -1},
        {"left larger than the launcher's window", 1600, 1000},
        {"left small", 700, 450},
    };
    for (const auto& c : cases) {
        g_settings_set(settings, "window-size", "(ii)", c.left_width, c.left_height);
        auto answer = ask(platform::FolderRequest{"Marlin Interlude folder", std::nullopt, "Select", "Cancel"});
        ASSERT_TRUE(iterate_until([&] { return shown.dialog != nullptr && gtk_widget_get_mapped(shown.dialog); }))
            << c.what;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown.dialog)), "Marlin Interlude folder") << c.what;
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(shown.dialog), &width, &height);
        EXPECT_LE(width, 1280 - 80) << c.what;
        EXPECT_LE(height, 720 - 80) << c.what;
        // A size within the window is the player's to keep.
        if (c.left_width > 0 && c.left_width < 1200) {
            EXPECT_EQ(std::pair(width, height), std::pair(700, 450)) << c.what;
        }
        gtk_dialog_response(GTK_DIALOG(shown.dialog), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; })) << c.what;
        EXPECT_EQ(answer.get(), std::nullopt) << c.what;
    }
    g_object_unref(settings);
    gtk_widget_destroy(main_window);
}

TEST_F(Chooser, TheWindowThreadItselfAndAClosedLoopAreRefused) {
    if (!test_support::in_child_test()) return in_child_process();
    EXPECT_THROW(chooser.pick_folder({"x", std::nullopt, {}, {}}), std::logic_error);
    EXPECT_EQ(shown.dialog, nullptr);
    main_loop.close();
    auto answer = ask("x");
    EXPECT_THROW(answer.get(), std::runtime_error);
}

}  // namespace
}  // namespace marlin::framework
