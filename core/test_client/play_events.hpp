// The K740 launch's phases as the event "test_play_progress", whose
// payload is the phase as a JSON text.
#pragma once

#include <string_view>

#include "core/game/launches/play_progress.hpp"
#include "core/runtime/app_handle.hpp"

namespace marlin::test_client {

class AppPlayProgress final : public launches::PlayProgress {
public:
    explicit AppPlayProgress(runtime::AppHandle& app) noexcept : app_(&app) {}
    void emit_play_progress(std::string_view phase) noexcept override;

private:
    runtime::AppHandle* app_;
};

}  // namespace marlin::test_client
