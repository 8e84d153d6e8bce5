#include "core/framework/folder_chooser.hpp"

#include <gtk/gtk.h>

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

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto& pick = **static_cast<SharedPick*>(data);
    std::optional<std::filesystem::path> folder;
    if (response == GTK_RESPONSE_ACCEPT) folder = chosen_folder(GTK_FILE_CHOOSER(dialog));
    pick.finish(std::move(folder), DialogEnd::response);
    // The reference taken when the dialog was made.
    g_object_unref(dialog);
}

void release_pick(gpointer data, GClosure*) {
    auto* pick = static_cast<SharedPick*>(data);
    (*pick)->finish(std::nullopt, DialogEnd::gone);
    delete pick;
}

const char* label_or_default(const std::string& label) { return label.empty() ? nullptr : label.c_str(); }

// On the window's thread.
void show_dialog(const SharedPick& pick, const platform::FolderRequest& request, const std::string& parent) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), labelled_window(parent), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        label_or_default(request.accept_label), label_or_default(request.cancel_label));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // A stored folder that has gone opens the home folder instead.
    std::string start = request.start ? request.start->string() : std::string();
    if (start.empty() || g_file_test(start.c_str(), G_FILE_TEST_IS_DIR) == FALSE) start = g_get_home_dir();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new SharedPick(pick), release_pick,
                          GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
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
