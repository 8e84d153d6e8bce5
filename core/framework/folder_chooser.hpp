// The toolkit's folder chooser, shown on the window's thread for a caller on
// another thread, inside the launcher's window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/platform/folder_picker.hpp"
#include "core/runtime/executor.hpp"

namespace marlin::framework {

class FolderChooser final : public platform::FolderPicker {
public:
    // Made on the window's thread; `main_loop` is that thread's executor and
    // must outlive the chooser. The dialog belongs to the window labelled
    // `parent` while there is one.
    FolderChooser(runtime::Executor& main_loop, std::string parent);

    // Posts the dialog (folder selection, transient for and modal to the
    // parent window, no larger than it) to the window's thread and waits
    // there for the player: the chosen local folder, or none
    // when the dialog was cancelled or closed. Throws when called on the
    // window's thread, which would have to wait for itself, and when the
    // dialog could not be shown or went away without an answer.
    std::optional<std::filesystem::path> pick_folder(const platform::FolderRequest& request) override;

private:
    runtime::Executor* main_loop_;
    std::string parent_;
    std::thread::id window_thread_;
};

}  // namespace marlin::framework
