// An application handle for tests: records every event, hidden window and
// exit request, and lets a test wait for them.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/app_handle.hpp"

namespace marlin::test_support {

class RecordingAppHandle final : public runtime::AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload;
        friend bool operator==(const Event&, const Event&) = default;
    };

    void emit(std::string_view event, std::string payload_json) override;
    void hide_window(std::string_view label) override;
    void exit(int code) override;

    std::vector<Event> events() const;
    // The events of this name only, in order.
    std::vector<std::string> payloads(std::string_view event) const;
    std::vector<std::string> hidden_windows() const;
    std::optional<int> exit_code() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::string> hidden_;
    std::optional<int> exit_code_;
};

}  // namespace marlin::test_support
