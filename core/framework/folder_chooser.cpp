#include "core/framework/folder_chooser.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/framework/main_thread_call.hpp"
#include "core/framework/web_window.hpp"

namespace marlin::framework {

namespace {

// How the dialog ended: with a response (a folder or a cancel), or by going
// away without one.
enum class DialogEnd : std::uint8_t { response, gone };

struct Pick {
    std::mutex mutex;
    std::condition_variable answered;
    bool finished = false;
    // The dialog went away without a response.
    bool lost = false;
    std::optional<std::filesystem::path> folder;

    void finish(std::optional<std::filesystem::path> chosen, DialogEnd end) {
        std::lock_guard lock(mutex);
        if (finished) return;
        folder = std::move(chosen);
        lost = end == DialogEnd::gone;
        finished = true;
        answered.notify_all();
    }
};

using SharedPick = std::shared_ptr<Pick>;

std::optional<std::filesystem::path> chosen_folder(GtkFileChooser* chooser) {
    GFile* file = gtk_file_chooser_get_file(chooser);
    if (file == nullptr) return std::nullopt;
    char* path = g_file_get_path(file);
    g_object_unref(file);
    // A location without a local path (a remote one) cannot hold a game.
    if (path == nullptr) return std::nullopt;
    std::filesystem::path out(path);
    g_free(path);
    return out;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto& pick = **static_cast<SharedPick*>(data);
    std::optional<std::filesystem::path> folder;
    if (response == GTK_RESPONSE_ACCEPT) folder = chosen_folder(GTK_FILE_CHOOSER(dialog));
    pick.finish(std::move(folder), DialogEnd::response);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void release_pick(gpointer data, GClosure*) {
    auto* pick = static_cast<SharedPick*>(data);
    (*pick)->finish(std::nullopt, DialogEnd::gone);
    delete pick;
}

// The toolkit's own labels where the request leaves a button's empty.
const char* label_or(const std::string& label, const char* fallback) {
    return label.empty() ? g_dgettext("gtk30", fallback) : label.c_str();
}

// Room left around the dialog inside the launcher's window, for a frame the
// desktop may draw around the dialog.
constexpr int kOwnerMargin = 80;

// The dialog's own size comes from its font (some 800 px tall) or from the
// size it was last closed at, and it may be taller than the launcher's window
// or the screen: a largest size within the launcher's window bounds every
// size the toolkit or the player gives it, never below what it needs.
void keep_within(GtkWindow* dialog, GtkWindow* owner) {
    if (owner == nullptr) return;
    int owner_width = 0;
    int owner_height = 0;
    gtk_window_get_size(owner, &owner_width, &owner_height);
    GtkRequisition minimum{};
    gtk_widget_get_preferred_size(GTK_WIDGET(dialog), &minimum, nullptr);
    GdkGeometry limits{};
    limits.max_width = std::max(owner_width - kOwnerMargin, minimum.width);
    limits.max_height = std::max(owner_height - kOwnerMargin, minimum.height);
    gtk_window_set_geometry_hints(dialog, nullptr, &limits, GDK_HINT_MAX_SIZE);
}

// On the window's thread. The toolkit's dialog rather than the desktop's
// native one: only this one can be kept inside the launcher's window.
void show_dialog(const SharedPick& pick, const platform::FolderRequest& request, const std::string& parent) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), labelled_window(parent),
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(request.cancel_label, "_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(request.accept_label, "_Open"), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    // A stored folder that has gone opens the home folder instead.
    std::string start = request.start ? request.start->string() : std::string();
    if (start.empty() || g_file_test(start.c_str(), G_FILE_TEST_IS_DIR) == FALSE) start = g_get_home_dir();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    keep_within(GTK_WINDOW(dialog), gtk_window_get_transient_for(GTK_WINDOW(dialog)));
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new SharedPick(pick), release_pick,
                          GConnectFlags(0));
    gtk_widget_show(dialog);
}

}  // namespace

FolderChooser::FolderChooser(runtime::Executor& main_loop, std::string parent)
    : main_loop_(&main_loop), parent_(std::move(parent)), window_thread_(std::this_thread::get_id()) {}

std::optional<std::filesystem::path> FolderChooser::pick_folder(const platform::FolderRequest& request) {
    if (std::this_thread::get_id() == window_thread_ || g_main_context_is_owner(g_main_context_default()) != 0) {
        throw std::logic_error("the folder chooser was asked for on the window's thread");
    }
    auto pick = std::make_shared<Pick>();
    const bool posted =
        run_and_wait(*main_loop_, [pick, &request, parent = parent_] { show_dialog(pick, request, parent); });
    if (!posted) throw std::runtime_error("the folder chooser could not be shown");
    std::unique_lock lock(pick->mutex);
    pick->answered.wait(lock, [&] { return pick->finished; });
    if (pick->lost) throw std::runtime_error("the folder chooser went away without an answer");
    return std::move(pick->folder);
}

}  // namespace marlin::framework
