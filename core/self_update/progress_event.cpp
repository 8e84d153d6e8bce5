/*
 * Writes a status as JSON and emits it as one page event; the callback keeps only a reference to
 * `app`.
 */
#include "core/self_update/progress_event.hpp"

#include "core/json/json.hpp"

namespace marlin::self_update {

ProgressCallback emit_launcher_update_progress(runtime::AppHandle& app) {
    return [&app](const SelfUpdateStatus& status) {
        try {
            app.emit(kProgressEvent, json::to_bytes(status));
        } catch (...) {
        }
    };
}

}  // namespace marlin::self_update
