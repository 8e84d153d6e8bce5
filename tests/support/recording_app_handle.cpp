/*
 * Keeps what was asked of the application handle in plain members behind one mutex, so that calls
 * from other threads and the test's own queries may overlap. Each getter hands out a copy made
 * under the lock, which later calls don't change.
 */
#include "support/recording_app_handle.hpp"

#include <utility>

namespace marlin::test_support {

void RecordingAppHandle::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
}

void RecordingAppHandle::hide_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    hidden_.emplace_back(label);
}

void RecordingAppHandle::exit(int code) {
    std::lock_guard lock(mutex_);
    // A second request overwrites the first code; the optional stays empty until exit() is called.
    exit_code_ = code;
}

std::vector<RecordingAppHandle::Event> RecordingAppHandle::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingAppHandle::payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
        if (e.name == event) out.push_back(e.payload);
    }
    return out;
}

std::vector<std::string> RecordingAppHandle::hidden_windows() const {
    std::lock_guard lock(mutex_);
    return hidden_;
}

std::optional<int> RecordingAppHandle::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

}  // namespace marlin::test_support
