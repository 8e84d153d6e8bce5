// A folder picker the test scripts: it answers a chosen folder, a cancel,
// or throws like a dialog that broke, and records every title it was shown
// with and the thread it ran on.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/folder_picker.hpp"

namespace marlin::test_support {

class FakeFolderPicker final : public platform::FolderPicker {
public:
    std::optional<std::filesystem::path> pick_folder(const platform::FolderRequest& request) override;

    // Later dialogs answer `folder`.
    void choose(std::filesystem::path folder);
    // Later dialogs are cancelled (the start).
    void cancel();
    // Later dialogs throw.
    void break_dialog();
    // Runs while each later dialog is open, before it answers, as what the
    // player or the program does meanwhile.
    void while_open(std::function<void()> action);

    std::vector<std::string> titles() const;
    // Every request, in order.
    std::vector<platform::FolderRequest> requests() const;
    // The thread of the last dialog.
    std::thread::id last_thread() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> answer_;
    bool broken_ = false;
    std::function<void()> while_open_;
    std::vector<platform::FolderRequest> requests_;
    std::thread::id thread_;
};

}  // namespace marlin::test_support
