// The progress callbacks that long-lived services are given, so they can
// tell the page about changes without knowing it. Each holds the handle by
// reference (the handle lives as long as the process), may be called from
// any thread, and drops any failure to deliver.
#pragma once

#include <functional>

#include "core/runtime/app_handle.hpp"
#include "core/updater/updater.hpp"

namespace marlin::lib {

updater::EmitStatus emit_update_progress(runtime::AppHandle& app);
updater::EmitStatus emit_test_update_progress(runtime::AppHandle& app);
std::function<void()> emit_session_expired(runtime::AppHandle& app);

}  // namespace marlin::lib
