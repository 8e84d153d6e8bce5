#include "core/test_client/play_events.hpp"

#include <string>

#include "core/json/writer.hpp"

namespace marlin::test_client {

void AppPlayProgress::emit_play_progress(std::string_view phase) noexcept {
    // A phase that cannot be sent changes nothing about the launch.
    try {
        std::string payload;
        json::Writer(payload).string(phase);
        app_->emit(launches::kPlayProgressEvent, std::move(payload));
    } catch (...) {
    }
}

}  // namespace marlin::test_client
