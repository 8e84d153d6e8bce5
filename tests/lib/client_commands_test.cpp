// The K740 edition's update and play commands end to end: the launcher's
// services as start-up makes them, the stand-in update channel serving a
// signed manifest and the stand-in game client in a real game folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/platform/window_list.hpp"
#include "core/test_client/test_client.hpp"
#include "lib/command_fixture.hpp"
#include "support/eventually.hpp"
#include "support/fake_session_api.hpp"
#include "support/fake_update_channel.hpp"
#include "support/manifest_signing.hpp"
#include "support/stand_in_game.hpp"
#include "support/time_factor.hpp"

namespace marlin {
namespace {

using namespace std::chrono_literals;
using test::FakeLauncherApi;
using test::FakeSessionApi;
using test_support::code_of;
using test_support::refused;
using test_support::resolved;

// Path relative to the game folder of the file that the channel offers and the folder lacks at
// first, so whether it exists there tells if an update has written anything.
constexpr std::string_view kAddedFile = "system/new-textures.bin";

// Each test begins with the launcher started, nobody signed in, and a game folder that is one file
// behind the channel's manifest.
class ClientCommands : public test_support::CommandTest {
protected:
    void SetUp() override {
        // The watch on a launched client lists X11 windows, so a missing display stops here with a
        // clear message; after a fatal failure in SetUp the test body is not run.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no DISPLAY: run in the test session";
        auto& api = channel.api();
        api.on("POST", "login",
               FakeLauncherApi::json(
                   200, FakeSessionApi::pair_json(FakeSessionApi::token('a'), FakeSessionApi::token('r'))));
        api.on("GET", "me", FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe)));
        publish();

        // The stored configuration and the settings below must be in place before start(), which
        // makes the services from them.
        game::Config k740;
        k740.settings.gameFolder = std::filesystem::canonical(game.path());
        store(k740File, k740);
        // The launcher has to check signatures against the key that publish() signs with, or it
        // could not accept the manifest.
        harness.shell.settings.manifest_key = signer.key_text();
        // Limits these tests are not about, grown with the test time factor.
        harness.shell.launch.start.guard = {
            test_support::runtime_folder(),
            std::chrono::duration_cast<std::chrono::seconds>(test_support::scaled(20s))};
        // The first duration grows with the test time factor; the 250ms stays fixed.
        harness.shell.launch.watch = {test_support::scaled(20s), 250ms};
        harness.shell.launch.windows = [] { return platform::x11_window_list(std::getenv("DISPLAY")); };
        start(api);
    }

    void TearDown() override { game.end_all(); }

    // The client's files as they are, and one more that only the channel has.
    void publish() {
        // Entries made from the files on disk already match them, which leaves the added file as
        // the difference an update has to fetch.
        models::Manifest manifest = test_support::client_files_manifest(game);
        const std::string added(70'000, 'x');
        // The digest comes from storing the object, so the manifest entry names exactly the bytes
        // the channel will serve.
        const std::string digest = channel.add_object(added);
        manifest.files.push_back(
            models::Entry{std::string(kAddedFile), added.size(), digest, std::nullopt, std::nullopt});
        // Signing comes last because the signature covers the serialized bytes; an entry added
        // after this would not be in what is published.
        const auto signed_manifest = test_support::sign_manifest(signer, manifest);
        channel.publish(signed_manifest.bytes, signed_manifest.signature);
    }

    // Zero here shows that a command was turned down before it asked the channel for anything.
    std::size_t manifest_requests() {
        return channel.api().requests("GET", test::FakeUpdateChannel::manifest_path()).size();
    }

    test_support::TestSigningKey signer;
    test::FakeUpdateChannel channel;
    test_support::StandInGame game;
};

TEST_F(ClientCommands, SignedOutAnUpdateStartsNoJobAndTellsNothing) {
    // Refused because "full" is missing; "assess" alone is not enough.
    EXPECT_TRUE(refused(harness.call("test_client_update", R"({"assess":true})")));
    EXPECT_EQ(requests(), 0u);
    // Now the arguments can be read, so the answer comes from the missing session.
    EXPECT_EQ(code_of(harness.call("test_client_update", R"({"full":false})")), "SESSION_EXPIRED");
    EXPECT_EQ(manifest_requests(), 0u);
    EXPECT_EQ(events("test_update_progress"), 0u);
    EXPECT_FALSE(game.folder().exists(kAddedFile));
}

TEST_F(ClientCommands, AnUpdateThenAPlayReportTheirProgress) {
    ASSERT_EQ(sign_in().answer, resolved(R"({"twoFactorRequired":false})"));
    // Neither is an update while an assessment is asked for.
    EXPECT_EQ(harness.call("test_client_update", R"({"full":true,"assess":true})").answer, resolved("null"));
    // The assessment won over "full":true: it reported progress but wrote no file.
    EXPECT_FALSE(game.folder().exists(kAddedFile));
    // Kept as a baseline, so that the later comparison proves the update sent events of its own.
    const std::size_t assessed = events("test_update_progress");
    EXPECT_GT(assessed, 0u);

    // A null "assess" counts as not given, so this call is a real update.
    EXPECT_EQ(harness.call("test_client_update", R"({"full":false,"assess":null})").answer, resolved("null"));
    EXPECT_EQ(game.folder().read(kAddedFile), std::string(70'000, 'x'));
    const auto progress = harness.app.payloads("test_update_progress");
    ASSERT_GT(progress.size(), assessed);
    EXPECT_NE(progress.back().find(R"("phase":"ready")"), std::string::npos) << progress.back();
    // This edition reports under its own event name; the other edition's page must hear nothing.
    EXPECT_EQ(events("update_progress"), 0u);

    // With the folder brought up to date, the status has to offer play rather than another update.
    const auto status = harness.call("test_client_status");
    ASSERT_EQ(status.answer->kind, framework::Answer::Kind::resolved);
    EXPECT_NE(status.answer->body.find(R"("clientAction":"play")"), std::string::npos) << status.answer->body;

    // A null account is accepted here, while the other edition's play command requires a text.
    EXPECT_EQ(harness.call("test_client_play", R"({"gameAccountId":null})").answer, resolved("null"));
    EXPECT_EQ(harness.app.payloads("test_play_progress"),
              (std::vector<std::string>{R"("preparing")", R"("launching")", R"("settled")"}));
    EXPECT_EQ(harness.app.hidden_windows(), std::vector<std::string>{"main"});
    // Asserted rather than expected, since the next line reads the first run.
    ASSERT_EQ(game.runs().size(), 1u);
    EXPECT_TRUE(test_support::runs_stand_in(game, game.runs()[0].pid));
}

TEST_F(ClientCommands, WithoutAFolderNoJobStarts) {
    ASSERT_EQ(sign_in().answer, resolved(R"({"twoFactorRequired":false})"));
    // SetUp has already stored a folder, so the running service's configuration is changed in
    // place. The lock is a temporary that ends with the statement, leaving it free for the command
    // that follows.
    auto client = harness.shell.services.get<test_client::TestClient>();
    client->manager.config_lock.lock()->settings.gameFolder.reset();
    EXPECT_EQ(code_of(harness.call("test_client_update", R"({"full":true})")), "GAME_FOLDER_REQUIRED");
    EXPECT_EQ(manifest_requests(), 0u);
    {
        // While the launch permit is held the answer is UPDATE_BUSY although the folder is still
        // missing, so the permit is checked before the folder.
        auto launch = client->manager.launch_permit.try_acquire();
        EXPECT_EQ(code_of(harness.call("test_client_update", R"({"full":false})")), "UPDATE_BUSY");
    }
}

}  // namespace
}  // namespace marlin
