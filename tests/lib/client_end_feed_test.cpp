// The page learns that the game has ended: a real process stands in for the
// K740 client.
#include "core/lib/client_end_feed.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/platform/process.hpp"
#include "core/test_client/play_events.hpp"
#include "core/test_client/test_client.hpp"
#include "support/recording_app_handle.hpp"
#include "support/spawned_child.hpp"
#include "support/temp_folder.hpp"

namespace marlin::lib {
namespace {

using launches::ClientsSeen;

// A pass that looked: the first one only learns the launch registry, and a
// pass may meet the configuration lock held elsewhere.
ClientsSeen looked(const ServiceRegistry& services, launches::ClientEndWatch& watch, launches::PlayProgress& progress) {
    for (int i = 0; i < 100; ++i) {
        const ClientsSeen seen = client_end_pass(services, watch, progress);
        if (seen != ClientsSeen::skipped) return seen;
    }
    return ClientsSeen::skipped;
}

TEST(ClientEndFeed, TheEndOfTheLastK740ClientIsToldAsThePhaseEnded) {
    test_support::TempFolder folder;
    auto edition = test_client::TestClient::load_config(folder / "game-k740.json");
    ASSERT_TRUE(edition);
    auto test = std::make_shared<test_client::TestClient>(test_client::TestClient{std::move(*edition), nullptr});
    ServiceRegistry services;
    services.insert(test);
    test_support::RecordingAppHandle app;
    test_client::AppPlayProgress progress(app);
    launches::ClientEndWatch watch;

    EXPECT_EQ(looked(services, watch, progress), ClientsSeen::none);
    test_support::SpawnedChild game;
    ASSERT_NE(game.pid(), 0u);
    const auto created = platform::system_process_table().creation_time(game.pid());
    ASSERT_TRUE(created);
    test->manager.config_lock.lock()->instances.push_back(models::Instance{"run", "", game.pid(), *created, true});

    EXPECT_EQ(looked(services, watch, progress), ClientsSeen::running);
    EXPECT_TRUE(app.payloads("test_play_progress").empty());
    // Ended but not yet reaped still counts as ended.
    game.kill_and_wait_exit();
    EXPECT_EQ(looked(services, watch, progress), ClientsSeen::ended);
    EXPECT_EQ(app.payloads("test_play_progress"), std::vector<std::string>{"\"ended\""});
    EXPECT_EQ(looked(services, watch, progress), ClientsSeen::none);
    EXPECT_EQ(app.payloads("test_play_progress").size(), 1u);
}

TEST(ClientEndFeed, WithoutTheTestClientAPassDoesNothing) {
    ServiceRegistry empty;
    test_support::RecordingAppHandle app;
    test_client::AppPlayProgress progress(app);
    launches::ClientEndWatch watch;
    EXPECT_EQ(client_end_pass(empty, watch, progress), ClientsSeen::skipped);
    EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace marlin::lib
