#include "core/game/launches/window_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/game/launches/client_start.hpp"
#include "core/runtime/fake_clock.hpp"
#include "support/claiming_window.hpp"
#include "support/eventually.hpp"
#include "support/spawned_child.hpp"
#include "support/stand_in_game.hpp"
#include "support/time_factor.hpp"

namespace marlin::launches {
namespace {

using namespace std::chrono_literals;
// Deadlines a watch must not reach grow with the test time factor.
using test_support::scaled;

// An unset variable becomes an empty text, since building a std::string from a null pointer is
// undefined.
std::string display_name() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

TEST(FindVisibleWindow, OnlyAViewableWindowOfTheProcessCounts) {
    struct Case {
        std::optional<std::uint32_t> owner;
        bool viewable;
        bool found;
    };
    // A window without a known owner is passed over, just like one of another process.
    const Case cases[] = {
        {42, true, true},
        {42, false, false},
        {43, true, false},
        {std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        WindowProbe probe{42, false};
        const bool go_on = find_visible_window(probe, {c.owner, c.viewable});
        EXPECT_EQ(probe.found, c.found);
        // The return value tells the enumeration whether to go on, so it turns false exactly when
        // the window is found.
        EXPECT_EQ(go_on, !c.found);
    }
}

class WindowWatch : public ::testing::Test {
protected:
    // A fatal failure here skips the test body. The window list is a member and was already
    // created from the same name by then.
    void SetUp() override { ASSERT_FALSE(display_name().empty()) << "no DISPLAY: run in the test session"; }

    models::Instance start_stand_in(std::string_view mode, bool must_start = true) {
        game.set_mode(mode);
        auto files = check_client_files(true, game.path());
        EXPECT_TRUE(files);
        StartRequest request;
        request.files = *files;
        request.launch_key = "00000000-0000-0000-0000-000000000001";
        StartServices services;
        services.guard = {test_support::runtime_folder(),
                          std::chrono::duration_cast<std::chrono::seconds>(scaled(20s))};
        auto started = start_client_blocking(std::move(request), services);
        // With must_start off, a client that ends too early is no failure, and the caller gets a
        // default instance to recognise by its pid of 0. EXPECT is used because ASSERT cannot
        // stand in a function that returns a value.
        if (must_start) {
            EXPECT_TRUE(started);
        }
        return started ? started->instance : models::Instance{};
    }

    bool shows_window(std::uint32_t pid) {
        WindowProbe probe{pid, false};
        EXPECT_TRUE(windows->enumerate([&](const platform::WindowInfo& w) { return find_visible_window(probe, w); }));
        return probe.found;
    }

    test_support::StandInGame game;
    std::unique_ptr<platform::WindowList> windows = platform::x11_window_list(display_name());
};

TEST_F(WindowWatch, AWindowAlreadyShownIsFoundByTheFirstPoll) {
    const auto client = start_stand_in("normal");
    // Waits in real time until the window is up, so that the watch below starts with it already
    // visible.
    ASSERT_TRUE(test_support::eventually([&] { return shows_window(client.pid); }));
    // With no time at all, only the first poll can find it.
    runtime::FakeMonotonicClock clock;
    EXPECT_TRUE(watch_game_process(client, *windows, {0ms, 250ms}, clock));
}

TEST_F(WindowWatch, HiddenWindowsOnlyRunIntoTheDeadlineAndTheClientRunsOn) {
    const auto client = start_stand_in("hidden-window");
    const auto begun = std::chrono::steady_clock::now();
    // The deadline is not scaled because this test means to reach it. The watch may not give up
    // before the full second, and giving up must leave the client running.
    const auto watched = watch_game_process(client, *windows, {1s, 250ms});
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error(), ErrorRecord::from_code("GAME_WINDOW_TIMEOUT"));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 1s);
    EXPECT_TRUE(test_support::runs_stand_in(game, client.pid));
}

TEST_F(WindowWatch, ALateWindowIsFoundByALaterPoll) {
    const auto client = start_stand_in("late-window delay=800");
    // Confirms that the window is not there yet; its delay of 800 ms spans several polls of 250
    // ms.
    EXPECT_FALSE(shows_window(client.pid));
    EXPECT_TRUE(watch_game_process(client, *windows, {scaled(20s), 250ms}));
}

TEST_F(WindowWatch, AnotherProcessesWindowNeverCountsWhateverItClaims) {
    const auto client = start_stand_in("hidden-window");
    // This window belongs to the test process but claims the client's pid and a game title. The
    // client itself shows nothing, so accepting the claim would turn the expected timeout into a
    // success.
    const test_support::ClaimingWindow impostor(display_name(), client.pid, "Lineage II");
    ASSERT_TRUE(impostor.shown());
    const auto watched = watch_game_process(client, *windows, {600ms, 200ms});
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error(), ErrorRecord::from_code("GAME_WINDOW_TIMEOUT"));
}

TEST_F(WindowWatch, AClientThatIsGoneOrWhoseIdWasReusedFailsTheStart) {
    test_support::SpawnedChild child;
    const auto created = platform::system_process_table().creation_time(child.pid());
    ASSERT_TRUE(created);
    runtime::FakeMonotonicClock clock;
    // The pid is alive but the recorded time is one off, which is how a reused id looks.
    const models::Instance reused{"k", "", child.pid(), *created + 1, false};
    EXPECT_EQ(watch_game_process(reused, *windows, {60s, 250ms}, clock).error(),
              ErrorRecord::from_code("GAME_START_FAILED"));
    child.kill_and_wait_exit();
    // Here the time is right and the process has exited, so the failure comes from its end alone.
    const models::Instance ended{"k", "", child.pid(), *created, false};
    EXPECT_EQ(watch_game_process(ended, *windows, {60s, 250ms}, clock).error(),
              ErrorRecord::from_code("GAME_START_FAILED"));
}

TEST_F(WindowWatch, AClientEndingDuringTheWatchFailsItAtTheNextPoll) {
    const auto client = start_stand_in("exit-after-ack", false);
    // It may end before its creation time is read: then the start fails.
    if (client.pid == 0) return;
    // The end of the client must be noticed before the deadline; otherwise the code would be
    // GAME_WINDOW_TIMEOUT.
    EXPECT_EQ(watch_game_process(client, *windows, {scaled(20s), 250ms}).error(),
              ErrorRecord::from_code("GAME_START_FAILED"));
}

TEST_F(WindowWatch, AnUnreachableDisplayShowsNoWindow) {
    test_support::SpawnedChild child;
    const auto created = platform::system_process_table().creation_time(child.pid());
    ASSERT_TRUE(created);
    // No X server is expected at this display. A window list is still returned, and failing to
    // reach the display counts as seeing no window, not as a failed start.
    auto nowhere = platform::x11_window_list(":9999");
    runtime::FakeMonotonicClock clock;
    // The child is alive and its time matches, so only the missing window can end this watch.
    const models::Instance client{"k", "", child.pid(), *created, false};
    EXPECT_EQ(watch_game_process(client, *nowhere, {0ms, 250ms}, clock).error(),
              ErrorRecord::from_code("GAME_WINDOW_TIMEOUT"));
}

}  // namespace
}  // namespace marlin::launches
