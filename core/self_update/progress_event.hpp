// The progress callback that sends every self-update status to the page as
// the event "launcher_update_progress".
#pragma once

#include "core/runtime/app_handle.hpp"
#include "core/self_update/self_updater.hpp"

namespace marlin::self_update {

inline constexpr std::string_view kProgressEvent = "launcher_update_progress";

// `app` must outlive the callback; failures to emit are dropped.
ProgressCallback emit_launcher_update_progress(runtime::AppHandle& app);

}  // namespace marlin::self_update
