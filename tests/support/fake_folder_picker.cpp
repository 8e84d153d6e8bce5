/*
 * Plays the part of a folder dialog by following a script that the test sets beforehand. choose,
 * cancel and break_dialog set the outcome; pick_folder logs the request and its thread, runs the
 * while_open action, then reads the outcome. One mutex guards script and log, so a test can use
 * them from another thread.
 */
#include "support/fake_folder_picker.hpp"

#include <stdexcept>

namespace marlin::test_support {

std::optional<std::filesystem::path> FakeFolderPicker::pick_folder(const platform::FolderRequest& request) {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        thread_ = std::this_thread::get_id();
        action = while_open_;
    }
    // Runs a copy with the mutex free, so the action can itself call choose, cancel or titles; a
    // choose made here decides this very dialog.
    if (action) action();
    std::lock_guard lock(mutex_);
    if (broken_) throw std::runtime_error("the dialog broke");
    return answer_;
}

void FakeFolderPicker::while_open(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    while_open_ = std::move(action);
}

void FakeFolderPicker::choose(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(folder);
    broken_ = false;
}

void FakeFolderPicker::cancel() {
    std::lock_guard lock(mutex_);
    answer_.reset();
    broken_ = false;
}

void FakeFolderPicker::break_dialog() {
    std::lock_guard lock(mutex_);
    broken_ = true;
}

std::vector<std::string> FakeFolderPicker::titles() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& request : requests_) out.push_back(request.title);
    return out;
}

std::vector<platform::FolderRequest> FakeFolderPicker::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::thread::id FakeFolderPicker::last_thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
}

}  // namespace marlin::test_support
