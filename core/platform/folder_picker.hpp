// The system's folder chooser, as an interface: the window layer provides
// the real one, tests a scripted one.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace marlin::platform {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // Shows the chooser with `title` and otherwise default settings (no
    // starting folder, no filters, no parent window) and blocks until the
    // user closes it: the chosen folder, or none when the user cancelled.
    // Called on a blocking-pool thread, never on the window's thread (an
    // implementation hands the dialog to that thread and waits for it). May
    // throw; the caller turns that into its own failure.
    virtual std::optional<std::filesystem::path> pick_folder(std::string_view title) = 0;
};

}  // namespace marlin::platform
