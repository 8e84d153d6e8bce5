// The progress callbacks: their event names and payloads, and that a page
// that cannot be reached is never the caller's problem.
#include "core/lib/emitters.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/json/json.hpp"
#include "support/recording_app_handle.hpp"

namespace marlin {
namespace {

// Stands in for a page that is gone: sending an event throws, as the emitters must expect. The
// other calls do nothing.
class ThrowingAppHandle final : public runtime::AppHandle {
public:
    void emit(std::string_view, std::string) override { throw std::runtime_error("no page"); }
    void hide_window(std::string_view) override {}
    void exit(int) override {}
};

TEST(Emitters, EachCallbackSendsItsEventWithItsPayload) {
    test_support::RecordingAppHandle app;
    models::UpdateStatus status;
    // A value other than the default, so a callback that sent an empty status instead of the one
    // it was given would fail.
    status.revision = 7;
    // Each function returns a callback bound to the handle, and the callback is called at once
    // here. The order of the three calls is the order checked below.
    lib::emit_update_progress(app)(status);
    lib::emit_test_update_progress(app)(status);
    lib::emit_session_expired(app)();
    const auto events = app.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "update_progress");
    EXPECT_EQ(events[0].payload, json::to_bytes(status));
    EXPECT_EQ(events[1].name, "test_update_progress");
    EXPECT_EQ(events[1].payload, json::to_bytes(status));
    // This callback takes no argument, so its payload is the JSON text null rather than an empty
    // string.
    EXPECT_EQ(events[2], (test_support::RecordingAppHandle::Event{"session_expired", "null"}));
}

TEST(Emitters, AFailedDeliveryIsDropped) {
    ThrowingAppHandle app;
    // The handle throws on this delivery. Without a catch inside the callback, the exception would
    // reach whoever reported the progress.
    EXPECT_NO_THROW(lib::emit_update_progress(app)(models::UpdateStatus{}));
    EXPECT_NO_THROW(lib::emit_test_update_progress(app)(models::UpdateStatus{}));
    EXPECT_NO_THROW(lib::emit_session_expired(app)());
}

}  // namespace
}  // namespace marlin
