/*
 * Wraps runtime::AppHandle::emit in callbacks that catch every exception: a failed delivery is
 * logged and the service that reported the change carries on.
 */
#include "core/lib/emitters.hpp"

#include "core/json/json.hpp"
#include "core/lib/log_domain.hpp"
#include "core/platform/log.hpp"

namespace marlin::lib {

namespace {

// The callback keeps only a view of `event`, so the name must outlive it; both callers pass string
// literals, which last for the whole process.
updater::EmitStatus status_emitter(runtime::AppHandle& app, std::string_view event) {
    return [&app, event](models::UpdateStatus status) {
        try {
            app.emit(event, json::to_bytes(status));
        } catch (...) {
            // The updater must never see a failure of the page.
            platform::log::caught(kLogDomain, "an update status event was dropped");
        }
    };
}

}  // namespace

updater::EmitStatus emit_update_progress(runtime::AppHandle& app) { return status_emitter(app, "update_progress"); }

updater::EmitStatus emit_test_update_progress(runtime::AppHandle& app) {
    return status_emitter(app, "test_update_progress");
}

std::function<void()> emit_session_expired(runtime::AppHandle& app) {
    return [&app] {
        try {
            // The payload is JSON text, so an event without data still sends null.
            app.emit("session_expired", "null");
        } catch (...) {
            platform::log::caught(kLogDomain, "the session expiry event was dropped");
        }
    };
}

}  // namespace marlin::lib
