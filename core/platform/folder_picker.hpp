// The system's folder chooser, as an interface: the window layer provides
// the real one, tests a scripted one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::platform {

// What the chooser shows: its title, the folder it opens in (none: the
// user's home folder) and its two buttons' labels (empty: the system's own).
struct FolderRequest {
    std::string title;
    std::optional<std::filesystem::path> start;
    std::string accept_label;
    std::string cancel_label;
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // Shows the chooser for `request`, without filters, over the
    // application's main window and modal to it, and blocks until the user
    // closes it: the chosen folder, or none when the user cancelled.
    // Called on a blocking-pool thread, never on the window's thread (an
    // implementation hands the dialog to that thread and waits for it). May
    // throw; the caller turns that into its own failure.
    virtual std::optional<std::filesystem::path> pick_folder(const FolderRequest& request) = 0;
};

}  // namespace marlin::platform
